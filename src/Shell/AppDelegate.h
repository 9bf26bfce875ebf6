#pragma once

#include "App/ActivationPolicyCoordinator.h"
#include "App/CrashReporting.h"
#include "Shell/AppPlatform.h"
#include "Shell/AutomationMachinery.h"
#include "Shell/DesktopMonitorLoop.h"
#include "Shell/LaunchSequence.h"
#include "Shell/MenuCommands.h"
#include "Shell/OnboardingDemoSettings.h"
#include "Shell/ShellStores.h"
#include "Shell/Termination.h"
#include "Shell/WindowRouter.h"

#include <QObject>
#include <QProcessEnvironment>

#include <chrono>
#include <memory>

namespace varnulo {

// The composition root. It builds the stores, the activation policy and crash reporting when it is
// created, and composes the shell's parts over them, each owning its own state:
// - LaunchSequence: what happens at launch, up to the start of the monitor loop;
// - DesktopMonitorLoop: the loop from the Space monitor to the scheduler, and the menu's status;
// - MenuCommands: the status menu's commands and the window shortcuts;
// - WindowRouter: the three windows, the settings window's handlers, completing onboarding;
// - Termination: stopping all of it and the run's last log line;
// beside them AutomationMachinery (the engine and monitor the launch builds) and
// OnboardingDemoSettings (the demo and what it owes). Main thread only.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(AppPlatform platform, QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching(const QProcessEnvironment& environment);
    void applicationWillTerminate();
    // See Termination::settleAfterTermination.
    bool settleAfterTermination(std::chrono::milliseconds bound);
    // The desktop numbers file could not be used: logged, and the user is told by a desktop
    // notice, since (found so at the start) every desktop's rules stop until the file is put
    // back. `setAsidePath` is empty when the file could not be moved.
    // `numbersKept`: found unusable while running, the numbers read before still hold.
    void reportDesktopNumbersFileSetAside(const QString& path, const QString& setAsidePath, const QString& reason,
                                          bool numbersKept = false);
    // The desktop numbers could not be written; a new desktop gets its rules once they can be.
    void reportDesktopNumbersNotSaved(const QString& path, const QString& reason);
    // Logs what the configuration store did about files another program changed; a file set aside
    // and a copy kept are told in a desktop notice too.
    void reportConfigurationFileEvents();

    const std::shared_ptr<ConfigurationStore>& configurationStore() const { return m_stores.configuration(); }
    const std::shared_ptr<DiagnosticsLogger>& diagnosticsLogger() const { return m_stores.logger(); }

    // The parts, for the program and its tests.
    const AutomationMachinery& automation() const { return m_machinery; }
    OnboardingDemoSettings& onboardingDemo() { return m_demoSettings; }
    DesktopMonitorLoop& monitorLoop() { return m_monitorLoop; }
    WindowRouter& windows() { return m_windows; }
    MenuCommands& menuCommands() { return m_menuCommands; }
    LaunchSequence& launchSequence() { return m_launch; }

private:
    AppPlatform m_platform;
    ActivationPolicyCoordinator m_activationPolicyCoordinator;
    ShellStores m_stores;
    CrashReporting m_crashReporting;
    AutomationMachinery m_machinery;
    // Each part is declared after those it calls, so it goes first.
    OnboardingDemoSettings m_demoSettings;
    DesktopMonitorLoop m_monitorLoop;
    WindowRouter m_windows;
    MenuCommands m_menuCommands;
    LaunchSequence m_launch;
    Termination m_termination;
};

} // namespace varnulo
