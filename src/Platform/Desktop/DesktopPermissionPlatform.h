#pragma once

#include "App/PermissionPlatform.h"
#include "Automation/ProcessRunning.h"

#include <chrono>
#include <memory>

namespace varnulo {

// Permissions on this host: Accessibility holds when the X server is reachable and its window
// manager announces EWMH desktops; Automation of System Events holds when the osascript stand-in
// at `osascriptPath` is installed and answers a read of System Events, run through `processRunner`.
class DesktopPermissionPlatform final : public PermissionPlatform {
public:
    DesktopPermissionPlatform(std::shared_ptr<ProcessRunning> processRunner, QString osascriptPath,
                              std::chrono::milliseconds answerTimeout = std::chrono::seconds(5));

    bool isProcessTrusted() override;
    void promptForProcessTrust() override;
    int runningSystemEventsCount() override;
    std::optional<QString> systemEventsLocation() override;
    QCoro::Task<bool> openApplicationHidden(QString location) override;
    QCoro::Task<std::optional<std::int32_t>> determinePermissionToAutomate(bool askUser) override;
    QCoro::Task<> runSystemEventsNameScript() override;
    // The helper missing, or what made its last check fail: its own error output (such as a
    // preferences file that is no regular file), a launch error, or that it did not answer.
    std::optional<QString> automationProblem() override;

    // Whether the display in DISPLAY is reachable and announces at least one EWMH desktop.
    static bool displayAnnouncesDesktops();

private:
    // Exit code of the stand-in run with `script`; none when it could not start or did not finish.
    // `problem`, when given, gets what made the run fail (none when it answered).
    QCoro::Task<std::optional<int>> runOsascript(QString script, std::optional<QString>* problem);
    // Why the helper at the path is of no use, when it is not.
    std::optional<QString> helperProblem() const;

    std::shared_ptr<ProcessRunning> m_processRunner;
    QString m_osascriptPath;
    std::chrono::milliseconds m_answerTimeout;
    // Shared with a running check, which may end after this platform is gone.
    std::shared_ptr<std::optional<QString>> m_lastCheckProblem = std::make_shared<std::optional<QString>>();
};

} // namespace varnulo
