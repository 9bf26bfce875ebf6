/*
 * Reports Accessibility and Automation-of-System-Events status through a PermissionPlatform
 * without prompting, since the automation query passes askUser false. checkPermissions runs the
 * two checks together. checkAutomation first makes sure System Events runs, then maps the
 * platform's status code to a status. Any result other than granted is replaced by the platform's
 * own problem text when it has one.
 */
#include "App/MacOSSystemPermissionChecker.h"

namespace varnulo {

MacOSSystemPermissionChecker::MacOSSystemPermissionChecker(std::shared_ptr<PermissionPlatform> platform)
    : m_platform(std::move(platform))
{
}

QCoro::Task<SystemPermissionCheckResult> MacOSSystemPermissionChecker::checkPermissions()
{
    // Both checks start at once (tasks are eager) and run side by side.
    auto accessibility = checkAccessibility();
    auto automation = checkAutomation();
    SystemPermissionCheckResult result;
    result.accessibility = co_await std::move(accessibility);
    result.automationSystemEvents = co_await std::move(automation);
    co_return result;
}

QCoro::Task<PermissionStatus> MacOSSystemPermissionChecker::checkAccessibility()
{
    if (m_platform->isProcessTrusted()) {
        co_return PermissionStatus{PermissionStatusState::granted, QStringLiteral("Accessibility access is granted.")};
    }
    co_return PermissionStatus{
        PermissionStatusState::missing,
        QStringLiteral("Grant Accessibility access so Varnulo can observe and apply desktop changes reliably.")};
}

QCoro::Task<PermissionStatus> MacOSSystemPermissionChecker::checkAutomation()
{
    // The shared_ptr copy keeps the platform alive across the awaits below, even if the checker is
    // destroyed mid-check.
    auto platform = m_platform;
    PermissionStatus status;
    // When System Events cannot be started, the code query is skipped and the status is unknown.
    if (!co_await ensureSystemEventsIsRunning(platform)) {
        status = {PermissionStatusState::unknown,
                  QStringLiteral("Varnulo could not start System Events to verify Automation access.")};
    } else if (const std::optional<std::int32_t> code = co_await platform->determinePermissionToAutomate(false); !code) {
        status = {PermissionStatusState::unknown,
                  QStringLiteral("Varnulo could not create the System Events automation target.")};
    } else {
        status = automationStatusForCode(*code);
    }
    // For example, code -1743 first maps to missing, but if automationProblem returns a text, the
    // status becomes unknown with that text instead.
    if (status.state != PermissionStatusState::granted) {
        // The real reason, where the host knows one, rather than a consent that was never asked.
        if (const std::optional<QString> problem = platform->automationProblem()) {
            status = automationStatusForProblem(*problem);
        }
    }
    co_return status;
}

PermissionStatus MacOSSystemPermissionChecker::automationStatusForProblem(const QString& problem)
{
    // The third field keeps the raw problem text alongside the formatted message.
    return {PermissionStatusState::unknown,
            QStringLiteral("Varnulo could not verify Automation access to System Events: %1").arg(problem), problem};
}

PermissionStatus MacOSSystemPermissionChecker::automationStatusForCode(std::int32_t code)
{
    switch (code) {
    case 0:
        return {PermissionStatusState::granted, QStringLiteral("Automation access to System Events is granted.")};
    case -1743:
    case -1744:
        return {PermissionStatusState::missing,
                QStringLiteral("Grant Automation access to System Events so Varnulo can run AppleScript-backed actions.")};
    // A -600 code gives unknown, not missing, with guidance to confirm the setting and check
    // again.
    case -600:
        return {PermissionStatusState::unknown,
                QStringLiteral("Varnulo could not verify System Events. Open Automation settings, confirm Varnulo is "
                               "enabled for System Events, then check again.")};
    default:
        // Any other code is shown in the message; for example, -1728 ends it with "OSStatus
        // -1728.".
        return {PermissionStatusState::unknown,
                QStringLiteral("Varnulo could not verify Automation access to System Events. OSStatus %1.").arg(code)};
    }
}

QCoro::Task<bool> ensureSystemEventsIsRunning(std::shared_ptr<PermissionPlatform> platform)
{
    // An instance that is already running needs no launch.
    if (platform->runningSystemEventsCount() > 0) {
        co_return true;
    }
    const std::optional<QString> location = platform->systemEventsLocation();
    if (!location) {
        co_return false;
    }
    if (co_await platform->openApplicationHidden(*location)) {
        co_return true;
    }
    // A false result from the launch is rechecked against the running count before reporting
    // failure.
    co_return platform->runningSystemEventsCount() > 0;
}

} // namespace varnulo
