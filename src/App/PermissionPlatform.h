#pragma once

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

namespace varnulo {

// The host services behind the permission checks and requests.
class PermissionPlatform {
public:
    virtual ~PermissionPlatform() = default;

    // Whether the process may observe and drive the desktop (Accessibility trust).
    virtual bool isProcessTrusted() = 0;
    // Asks the system to prompt for Accessibility trust when it is missing.
    virtual void promptForProcessTrust() = 0;

    // Number of running System Events instances.
    virtual int runningSystemEventsCount() = 0;
    // Location of the System Events application, when installed.
    virtual std::optional<QString> systemEventsLocation() = 0;
    // Opens the application hidden; true when it reports a running application.
    virtual QCoro::Task<bool> openApplicationHidden(QString location) = 0;

    // Status code of the automation permission for System Events (0 granted, -1743/-1744 missing,
    // -600 not found, anything else unknown); none when no automation target can be made.
    // Without `askUser` this runs off the main thread.
    virtual QCoro::Task<std::optional<std::int32_t>> determinePermissionToAutomate(bool askUser) = 0;

    // Runs `tell application "System Events" to get name`; the outcome is ignored.
    virtual QCoro::Task<> runSystemEventsNameScript() = 0;

    // Why the last Automation determination (or the look for System Events) failed, in the host's
    // own words, when what failed is a tool or a file behind it rather than the user's consent;
    // none otherwise.
    virtual std::optional<QString> automationProblem() { return std::nullopt; }
};

} // namespace varnulo
