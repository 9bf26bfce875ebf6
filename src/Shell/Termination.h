#pragma once

#include "Diagnostics/DiagnosticsLogger.h"
#include "Shell/AutomationMachinery.h"
#include "Shell/DesktopMonitorLoop.h"
#include "Shell/LaunchSequence.h"
#include "Shell/OnboardingDemoSettings.h"
#include "Shell/WindowRouter.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace varnulo {

// Termination: stops the running machinery (the scheduler's run, the settings window's test runs,
// the monitor loop and the monitor, the coordinator, the launch), then lets the event loop turn
// until everything it stopped has written its last entry, so that "Varnulo terminated." is the
// run's last line. Each part it stops says through its own interface when its work has ended.
// Main thread only.
class Termination final : public QObject {
    Q_OBJECT
public:
    Termination(const AutomationMachinery& machinery, LaunchSequence& launch, DesktopMonitorLoop& loop,
                WindowRouter& windows, OnboardingDemoSettings& demoSettings, std::shared_ptr<DiagnosticsLogger> logger,
                std::function<int()> liveChildCount);

    void applicationWillTerminate();
    // Processes events until the termination entry is written, no child process is left and
    // every process group asked to end has ended, for at most `bound` (longer while the demo's
    // settings are being put back, up to the restore's own limit); true when all happened.
    // Groups still running at the bound get SIGKILL.
    bool settleAfterTermination(std::chrono::milliseconds bound);

private:
    // Everything that may still write an entry after termination was asked for has ended.
    bool workEnded() const;
    void logTermination();

    const AutomationMachinery& m_machinery;
    LaunchSequence& m_launch;
    DesktopMonitorLoop& m_loop;
    WindowRouter& m_windows;
    OnboardingDemoSettings& m_demoSettings;
    std::shared_ptr<DiagnosticsLogger> m_logger;
    std::function<int()> m_liveChildCount;
    bool m_terminationEntryHanded = false;
    bool m_terminationLogged = false;
};

} // namespace varnulo
