#pragma once

#include "App/ActivationPolicyCoordinator.h"
#include "App/CrashReporting.h"
#include "Shell/AppPlatform.h"
#include "Shell/AutomationMachinery.h"
#include "Shell/DesktopMonitorLoop.h"
#include "Shell/MenuCommands.h"
#include "Shell/OnboardingDemoSettings.h"
#include "Shell/ShellStores.h"
#include "Shell/WindowRouter.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>

#include <optional>

namespace varnulo {

// The launch: crash reporting, the activation policy and the application icon, then the
// automation machinery, the status menu and the window shortcuts, then one launch task that
// prunes the log, puts back what an earlier demo left owed, loads the configuration and either
// shows onboarding or captures and starts the monitor loop. It calls the other parts through the
// references it is given: the menu commands install the menu and the shortcuts, the loop records
// the capture, keeps the status and starts the monitor, the window router shows onboarding, the
// demo settings put back what is owed. Termination stops it: a launch asked for afterwards builds
// nothing, and the task stops at its next step. Main thread only.
class LaunchSequence final : public QObject {
    Q_OBJECT
public:
    LaunchSequence(const AppPlatform& platform, ShellStores stores, AutomationMachinery& machinery,
                   CrashReporting& crashReporting, ActivationPolicyCoordinator& activationPolicy,
                   OnboardingDemoSettings& demoSettings, DesktopMonitorLoop& loop, WindowRouter& windows,
                   MenuCommands& commands);

    static bool isRunningForPreviews(const QProcessEnvironment& environment);
    // Starts or closes crash reporting to match the user's setting.
    static void applyCrashReportingSetting(CrashReporting& crashReporting, bool enabled);

    void applicationDidFinishLaunching(const QProcessEnvironment& environment);

    // Termination: nothing of the launch goes on.
    void stop();
    bool isLaunchTaskRunning() const { return m_launchTaskRunning; }
    bool launchSequenceFinished() const { return m_launchSequenceFinished; }

private:
    QCoro::Task<> runLaunchSequence();
    // The launch's load: a failure is logged and shown in the menu, files set aside are logged.
    QCoro::Task<std::optional<AppConfiguration>> loadLaunchConfiguration();
    // The launch capture once onboarding is complete, then the Space monitor.
    QCoro::Task<> captureAndStartMonitoring();
    QString shortVersionString() const;
    static void markLaunchFinished(const QPointer<LaunchSequence>& self);
    // Logs the stand-in tools' fallback, and logs and shows why they are unavailable.
    void reportToolsProblem();

    const AppPlatform& m_platform;
    ShellStores m_stores;
    AutomationMachinery& m_machinery;
    CrashReporting& m_crashReporting;
    ActivationPolicyCoordinator& m_activationPolicy;
    OnboardingDemoSettings& m_demoSettings;
    DesktopMonitorLoop& m_loop;
    WindowRouter& m_windows;
    MenuCommands& m_commands;
    bool m_stopped = false;
    bool m_launchTaskRunning = false;
    bool m_launchSequenceFinished = false;
};

} // namespace varnulo
