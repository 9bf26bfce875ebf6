#pragma once

#include "App/PermissionPlatform.h"

#include <chrono>

namespace varnulo {

// Permissions on this host: Accessibility holds when the X server is reachable and its window
// manager announces EWMH desktops; Automation of System Events holds when the osascript stand-in
// is installed and answers a read of System Events.
class DesktopPermissionPlatform final : public PermissionPlatform {
public:
    explicit DesktopPermissionPlatform(std::chrono::milliseconds answerTimeout = std::chrono::seconds(5));

    bool isProcessTrusted() override;
    void promptForProcessTrust() override;
    int runningSystemEventsCount() override;
    std::optional<QString> systemEventsLocation() override;
    QCoro::Task<bool> openApplicationHidden(QString location) override;
    QCoro::Task<std::optional<std::int32_t>> determinePermissionToAutomate(bool askUser) override;
    QCoro::Task<> runSystemEventsNameScript() override;

    // Whether the display in DISPLAY is reachable and announces at least one EWMH desktop.
    static bool displayAnnouncesDesktops();

private:
    // Exit code of the stand-in run with `script`; none when it could not start or did not finish.
    QCoro::Task<std::optional<int>> runOsascript(QString script);

    std::chrono::milliseconds m_answerTimeout;
};

} // namespace varnulo
