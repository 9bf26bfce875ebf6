#pragma once

#include "Automation/ProcessRunner.h"
#include "Diagnostics/DiagnosticsLogger.h"
#include "Onboarding/OnboardingSpaceDemoController.h"
#include "Onboarding/OnboardingSpaceDemoSystemStateManager.h"
#include "Shell/AppPlatform.h"
#include "Support/TaskHandle.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace varnulo {

// The onboarding Space demo and the promise that what it changes goes back: the launch puts back
// what an earlier run left owed, quitting during the demo stops it (the settings go back before
// exit), and a process that loses its display puts everything owed back with blocking runs.
// The window router asks it for the demo when it builds the onboarding window; termination waits
// while a restore or the stop at quit runs. Main thread only.
class OnboardingDemoSettings final : public QObject {
    Q_OBJECT
public:
    // How long the launch's restore tries to become the one changer before it leaves what is owed
    // to the next launch (a probe refuses any change while the demo owes something, so it lets go
    // at once).
    static constexpr std::chrono::milliseconds changerWaitAtLaunch{3000};

    // `otherChangesRunning`: whether a rule run is still changing settings (a demo restore waits).
    OnboardingDemoSettings(const AppPlatform& platform, std::shared_ptr<DiagnosticsLogger> logger,
                           std::function<bool()> otherChangesRunning);
    ~OnboardingDemoSettings() override;

    // Builds the demo on the first call (its own inventory source, monitor, pipelines and process
    // runner: it never reaches the configuration, the scheduler or the application's monitor).
    std::shared_ptr<OnboardingSpaceDemoController> demo();
    // None until the onboarding window was first built.
    const std::shared_ptr<OnboardingSpaceDemoController>& builtDemo() const { return m_demo; }

    // Puts back what a demo of an earlier run left changed (a crash, a kill, a failed restore);
    // the user is told when that fails too.
    QCoro::Task<> restoreLeftoverDemoSettings();
    // The process is quitting (also without a quit of the event loop, the display gone): a demo
    // that still owes settings is stopped, which puts them back. Once.
    void stopDemoAtQuit();
    // The process ends without its event loop (the X server gone): what the demo still owes is put
    // back with blocking runs before it does.
    void restoreDemoSettingsWithoutEventLoop();
    // A demo's changed settings are being put back (at launch or when the demo stopped).
    bool isRestoringDemoSettings() const;
    // Nothing of the demo still runs that termination must wait for.
    bool workEnded() const;

private:
    QString statePath() const;
    std::shared_ptr<OnboardingSpaceDemoSystemStateManager> makeSystemStateManager() const;
    bool demoOwesSettings() const;

    const AppPlatform& m_platform;
    std::shared_ptr<DiagnosticsLogger> m_logger;
    std::function<bool()> m_otherChangesRunning;
    // Every run of the demo (its sets, reads and restores), so that its own processes still ending
    // are told apart from a rule run's.
    std::shared_ptr<ProcessRunner> m_demoRunner = std::make_shared<ProcessRunner>();
    std::shared_ptr<OnboardingSpaceDemoController> m_demo;
    std::shared_ptr<TaskHandle> m_leftoverRestore;
    std::optional<TaskHandle> m_stopAtQuit;
};

} // namespace varnulo
