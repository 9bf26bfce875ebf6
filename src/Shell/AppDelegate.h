#pragma once

#include "App/ActivationPolicyCoordinator.h"
#include "App/AppWindow.h"
#include "App/CrashReporting.h"
#include "App/SettingsPane.h"
#include "App/StatusMenuController.h"
#include "Automation/ActionResult.h"
#include "Automation/CustomActionPreviewRunner.h"
#include "Automation/DesktopActionPreviewRunner.h"
#include "Automation/RuleScheduler.h"
#include "Configuration/ConfigurationStore.h"
#include "Configuration/UserDefaultsSettingsStore.h"
#include "Diagnostics/DiagnosticsLogger.h"
#include "Onboarding/OnboardingSpaceDemoController.h"
#include "Onboarding/OnboardingSpaceDemoSystemStateManager.h"
#include "Onboarding/OnboardingViewModel.h"
#include "Settings/FileDialogConfigurationFileChooser.h"
#include "Settings/SettingsNavigationState.h"
#include "Settings/SettingsViewModel.h"
#include "Shell/AppPlatform.h"
#include "Shell/WindowShortcuts.h"
#include "SpaceInventory/SpaceInventoryCoordinator.h"
#include "SpaceInventory/SpaceMonitor.h"
#include "Support/TaskHandle.h"

#include <QObject>
#include <QProcessEnvironment>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace varnulo {

// The composition root: builds and owns every central object, runs the launch sequence, the
// loop from Space-monitor events to the rule scheduler, the status-menu commands and the
// window routing, and stops the running machinery at termination. Main thread only.
// Its parts: AppDelegateLaunch.cpp (launch and termination), AppDelegateEventLoop.cpp (monitor
// events and menu status), AppDelegateMenuCommands.cpp (menu and settings commands) and
// AppDelegateWindows.cpp (building and showing the windows).
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(AppPlatform platform, QObject* parent = nullptr);
    ~AppDelegate() override;

    static bool isRunningForPreviews(const QProcessEnvironment& environment);

    void applicationDidFinishLaunching(const QProcessEnvironment& environment);
    void applicationWillTerminate();
    // Processes events until the termination entry is written, no child process is left and
    // every process group asked to end has ended, for at most `bound` (longer while the demo's
    // settings are being put back, up to the restore's own limit); true when all happened.
    // Groups still running at the bound get SIGKILL.
    bool settleAfterTermination(std::chrono::milliseconds bound);
    void preferencesMenuItemClicked();

    void applyCrashReportingSetting(bool enabled);
    QCoro::Task<> runLaunchSequence();
    // The objects of the automation engine and the Space monitor, built once at launch.
    void buildAutomation();
    void installStatusMenu();
    void installWindowShortcuts();
    // The launch's load: a failure is logged and shown in the menu, files set aside are logged.
    QCoro::Task<std::optional<AppConfiguration>> loadLaunchConfiguration();
    // The launch capture once onboarding is complete, then the Space monitor.
    QCoro::Task<> captureAndStartMonitoring();

    // Event loop and status.
    void startSpaceMonitorIfNeeded(std::shared_ptr<SpaceMonitor> monitor, std::shared_ptr<RuleScheduler> scheduler,
                                   const SpaceInventoryCaptureResult& result);
    void startMonitorEventLoop(std::shared_ptr<SpaceMonitor> monitor, std::shared_ptr<RuleScheduler> scheduler);
    void recordInventoryCaptureResult(const SpaceInventoryCaptureResult& result);
    void updateStatusMenu(const AppConfiguration& configuration, std::optional<UserSettings> settings);
    QCoro::Task<> refreshMenuStatus();
    // The status line while the configuration file cannot be loaded: it names the storage problem.
    void showConfigurationLoadFailure(const QString& error, const UserSettings& settings);
    static QString configurationLoadFailureText(const QString& error);

    // Status-menu commands.
    void refreshInventoryFromMenu();
    QCoro::Task<> applyCurrentDesktopFromMenu();
    QCoro::Task<> toggleAutomationPaused();
    QCoro::Task<> routeSettingsRequest();
    QCoro::Task<> refreshStatusOnMenuOpen();

    // Windows.
    void showSettingsWindow(std::optional<SettingsPane> pane);
    void showOnboardingWindow();
    void showDiagnosticsWindow();
    QCoro::Task<> completeOnboarding();

    // Handlers of the settings window.
    // Preview Space: applies the named desktop's rules when its Space is still the current one;
    // otherwise nothing runs and the answer says why.
    QCoro::Task<std::optional<QString>> applyCurrentDesktopFromSettings(DesktopConfigurationID desktopID);
    // Why a manual apply cannot run now: none while the Space monitor runs.
    std::optional<QString> automationUnavailableReason() const;
    QCoro::Task<ActionResult> runCustomActionPreview(DesktopConfiguration desktop, CustomActionConfiguration action);
    QCoro::Task<QList<ActionResult>> runDesktopPreview(DesktopConfiguration desktop);
    void handleConfigurationChange(const AppConfiguration& configuration);
    void handleUserSettingsChange(const UserSettings& settings);
    static ActionResult unavailableCustomActionPreviewResult(const CustomActionConfiguration& action);

    // Text of a skip as the event loop logs it: the case name, with the failure text for inventoryFailed.
    static QString skipText(const SpaceMonitorSkip& skip);
    // "Automation is not running: " and the reason, while a failed capture keeps the loop stopped.
    static QString automationNotRunningMessage(const QString& failure);

    // State, for the program and its tests.
    StatusMenuController* statusMenuController() const { return m_statusMenuController.get(); }
    ActivationPolicyCoordinator& activationPolicyCoordinator() { return m_activationPolicyCoordinator; }
    const std::shared_ptr<ConfigurationStore>& configurationStore() const { return m_configurationStore; }
    const std::shared_ptr<UserDefaultsSettingsStore>& userSettingsStore() const { return m_userSettingsStore; }
    const std::shared_ptr<DiagnosticsLogger>& diagnosticsLogger() const { return m_diagnosticsLogger; }
    const std::shared_ptr<SpaceInventoryCoordinator>& spaceInventoryCoordinator() const { return m_spaceInventoryCoordinator; }
    const std::shared_ptr<SpaceMonitor>& spaceMonitor() const { return m_spaceMonitor; }
    const std::shared_ptr<RuleScheduler>& ruleScheduler() const { return m_ruleScheduler; }
    CrashReporting& crashReporting() { return m_crashReporting; }
    AppWindow* diagnosticsWindow() const { return m_diagnosticsWindow.get(); }
    AppWindow* settingsWindow() const { return m_settingsWindow.get(); }
    AppWindow* onboardingWindow() const { return m_onboardingWindow.get(); }
    SettingsPane selectedSettingsPane() const
    {
        return m_settingsNavigationState ? m_settingsNavigationState->selectedPane() : SettingsPane::general;
    }
    // Built with the settings window and kept with it.
    SettingsViewModel* settingsViewModel() const { return m_settingsViewModel.get(); }
    OnboardingViewModel* onboardingViewModel() const { return m_onboardingViewModel.get(); }
    const std::shared_ptr<OnboardingSpaceDemoController>& onboardingSpaceDemo() const { return m_onboardingSpaceDemo; }
    bool monitorStarted() const { return m_monitorStarted; }
    bool isMonitorEventLoopRunning() const { return m_monitorEventsTask && m_monitorEventsTask->isRunning(); }
    const std::optional<QString>& latestInventoryFailureMessage() const { return m_latestInventoryFailureMessage; }
    bool isRetryingFirstCapture() const { return m_firstCaptureRetryTask && m_firstCaptureRetryTask->isRunning(); }
    bool launchSequenceFinished() const { return m_launchSequenceFinished; }
    // A demo's changed settings are being put back (at launch or when the demo stopped).
    bool isRestoringDemoSettings() const;
    // The process ends without its event loop (the X server gone): what the demo still owes is put
    // back with blocking runs before it does.
    void restoreDemoSettingsWithoutEventLoop();
    // The desktop numbers file could not be used: logged, and the user is told by a desktop
    // notice, since every desktop's rules stop until the file is put back. `setAsidePath` is
    // empty when the file could not be moved.
    void reportDesktopNumbersFileSetAside(const QString& path, const QString& setAsidePath, const QString& reason);

private:
    // Loads the configuration; a failure is logged as `failureMessage` (error, storage, "error") and gives none.
    static QCoro::Task<std::optional<AppConfiguration>> loadConfigurationOrLog(std::shared_ptr<ConfigurationStore> store,
                                                                               std::shared_ptr<DiagnosticsLogging> logger,
                                                                               QString failureMessage);
    // Moves the activation policy while the window is shown.
    void followActivationPolicy(AppWindow& window, ActivationPolicyCoordinator::Request request);
    // The onboarding view model over the permission services and the live Space demo set.
    void buildOnboarding();
    QString onboardingSpaceDemoStatePath() const;
    std::shared_ptr<OnboardingSpaceDemoSystemStateManager> makeDemoSystemStateManager() const;
    // Puts back what a demo of an earlier run left changed (a crash, a kill, a failed restore);
    // the user is told when that fails too.
    QCoro::Task<> restoreLeftoverDemoSettings();
    // The settings window's handlers, each holding the delegate weakly.
    SettingsHandlers makeSettingsHandlers();
    static QMap<QString, QString> singleContext(const QString& key, const QString& value);
    QCoro::Task<> log(DiagnosticLevel level, DiagnosticCategory category, QString message,
                      QMap<QString, QString> context = {});
    void startFirstCaptureRetry();
    // Posts a desktop notice when the notification service allows it; never waits for it.
    static QCoro::Task<> postDesktopNotice(std::shared_ptr<UserNotificationCentering> center, QString identifier,
                                           QString title, QString body);
    // Everything that may still write an entry after termination was asked for has ended.
    bool workEndedForTermination() const;
    void logTermination();
    // Logs a problem of the user settings file and shows it once in the settings window.
    void reportUserSettingsProblem(const QString& problem);
    void showPendingUserSettingsProblem();
    static QCoro::Task<> monitorEventLoop(QPointer<AppDelegate> self, std::shared_ptr<SpaceMonitor> monitor,
                                          std::weak_ptr<RuleScheduler> weakScheduler,
                                          std::shared_ptr<DiagnosticsLogging> diagnostics, std::stop_token token);
    static QCoro::Task<> firstCaptureRetry(QPointer<AppDelegate> self, std::chrono::milliseconds delay,
                                           std::chrono::milliseconds maximum, std::stop_token token);
    QString shortVersionString() const;
    static void markLaunchFinished(const QPointer<AppDelegate>& self);

    AppPlatform m_platform;
    std::unique_ptr<StatusMenuController> m_statusMenuController;
    std::unique_ptr<WindowShortcuts> m_windowShortcuts;
    ActivationPolicyCoordinator m_activationPolicyCoordinator;
    std::shared_ptr<ConfigurationStore> m_configurationStore;
    std::shared_ptr<UserDefaultsSettingsStore> m_userSettingsStore;
    std::shared_ptr<DiagnosticsLogger> m_diagnosticsLogger;
    CrashReporting m_crashReporting;
    std::unique_ptr<AppWindow> m_diagnosticsWindow;
    // Declared after the logger, which its permission provider reads.
    std::shared_ptr<SettingsViewModel> m_settingsViewModel;
    std::unique_ptr<AppWindow> m_settingsWindow;
    // Declared before the window, so the window goes first.
    std::shared_ptr<OnboardingSpaceDemoController> m_onboardingSpaceDemo;
    std::unique_ptr<OnboardingViewModel> m_onboardingViewModel;
    std::unique_ptr<AppWindow> m_onboardingWindow;
    std::shared_ptr<SettingsNavigationState> m_settingsNavigationState;
    std::shared_ptr<SpaceInventoryCoordinator> m_spaceInventoryCoordinator;
    std::shared_ptr<SpaceMonitor> m_spaceMonitor;
    std::shared_ptr<RuleScheduler> m_ruleScheduler;
    std::shared_ptr<CustomActionPreviewRunner> m_customActionPreviewRunner;
    std::shared_ptr<DesktopActionPreviewRunner> m_desktopActionPreviewRunner;
    std::optional<TaskHandle> m_monitorEventsTask;
    bool m_monitorStarted = false;
    std::optional<QString> m_latestInventoryFailureMessage;
    std::optional<TaskHandle> m_firstCaptureRetryTask;
    std::vector<TaskHandle> m_endingTasks;
    std::shared_ptr<TaskHandle> m_leftoverDemoRestore;
    std::optional<QString> m_pendingUserSettingsProblem;
    // Stopped at termination: ends the settings window's test runs.
    std::stop_source m_testRunsStopSource;
    bool m_launchSequenceFinished = false;
    // From applicationWillTerminate on: the launch sequence stops at its next step.
    bool m_terminating = false;
    bool m_launchTaskRunning = false;
    std::shared_ptr<int> m_testRunsInProgress = std::make_shared<int>(0);
    bool m_terminationEntryHanded = false;
    bool m_terminationLogged = false;
};

} // namespace varnulo
