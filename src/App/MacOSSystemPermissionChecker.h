#pragma once

#include "App/PermissionPlatform.h"
#include "App/SystemPermissionChecking.h"

#include <memory>

namespace varnulo {

// Checks Accessibility and Automation of System Events without ever asking the user.
class MacOSSystemPermissionChecker final : public SystemPermissionChecking {
public:
    explicit MacOSSystemPermissionChecker(std::shared_ptr<PermissionPlatform> platform);

    QCoro::Task<SystemPermissionCheckResult> checkPermissions() override;
    QCoro::Task<PermissionStatus> checkAccessibility();
    QCoro::Task<PermissionStatus> checkAutomation();

    // The status for an automation determination code.
    static PermissionStatus automationStatusForCode(std::int32_t code);
    // The status when a tool or file behind the check failed for `problem`.
    static PermissionStatus automationStatusForProblem(const QString& problem);

private:
    std::shared_ptr<PermissionPlatform> m_platform;
};

// Whether System Events runs, starting it hidden when it is installed but not running.
QCoro::Task<bool> ensureSystemEventsIsRunning(std::shared_ptr<PermissionPlatform> platform);

} // namespace varnulo
