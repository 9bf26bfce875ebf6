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
    // Says `problem` in the log when it differs from the one said last for the same permission.
    QCoro::Task<> logProblem(std::optional<QString> problem, std::optional<QString>& loggedProblem, QString message);

    std::optional<QString> m_loggedAccessibilityProblem;
    std::optional<QString> m_loggedAutomationProblem;
};

} // namespace varnulo
