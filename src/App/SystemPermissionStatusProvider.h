#pragma once

#include "App/PermissionStatusProviding.h"
#include "App/SystemPermissionChecking.h"
#include "Diagnostics/DiagnosticsLogging.h"

#include <memory>

namespace varnulo {

class SystemPermissionStatusProvider final : public PermissionStatusProviding {
public:
    SystemPermissionStatusProvider(DiagnosticsLogging& diagnostics, std::unique_ptr<SystemPermissionChecking> checker);

    QCoro::Task<PermissionSummary> currentSummary() override;

    // The "userMessage" of the newest permission failure of the last seven days.
    QCoro::Task<std::optional<QString>> recentPermissionDiagnosticMessage();

    // A denial (`actionStatus` permissionDenied) that carries a "userMessage".
    static bool isPermissionFailureEntry(const DiagnosticEntry& entry);

private:
    DiagnosticsLogging& m_diagnostics;
    std::unique_ptr<SystemPermissionChecking> m_checker;
    std::optional<QString> m_loggedAutomationProblem;
};

} // namespace varnulo
