#pragma once

#include "App/ActivationPolicyCoordinator.h"
#include "App/AppWindow.h"
#include "App/SettingsPane.h"
#include "Automation/ActionResult.h"
#include "Onboarding/OnboardingViewModel.h"
#include "Settings/SettingsNavigationState.h"
#include "Settings/SettingsViewModel.h"
#include "Shell/AppPlatform.h"
#include "Shell/AutomationMachinery.h"
#include "Shell/DesktopMonitorLoop.h"
#include "Shell/OnboardingDemoSettings.h"
#include "Shell/ShellStores.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace varnulo {

// The settings, onboarding and diagnostics windows: each is built on its first request and kept,
// and the settings and onboarding windows hold the activation policy regular while they show.
// It also answers the settings window's handlers (Preview Space, test runs, changes of the
// configuration and the user settings) and completes onboarding. The status and the start of the
// monitor go through the monitor loop, the demo comes from the onboarding demo settings, and crash
// reporting follows the settings through the callback it is given. Every handler and hook holds
// this router weakly. Main thread only.
class WindowRouter final : public QObject {
    Q_OBJECT
public:
    WindowRouter(const AppPlatform& platform, ShellStores stores, const AutomationMachinery& machinery,
                 ActivationPolicyCoordinator& activationPolicy, std::function<void(bool)> applyCrashReportingSetting,
                 DesktopMonitorLoop& loop, OnboardingDemoSettings& demoSettings);
    ~WindowRouter() override;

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
    void handleUserSettingsChange(const UserSettings& settings);

    // Termination: the settings window's test runs end like rule runs.
    void stopTestRuns();
    bool testRunsEnded() const { return *m_testRunsInProgress == 0; }

    AppWindow* settingsWindow() const { return m_settingsWindow.get(); }
    AppWindow* onboardingWindow() const { return m_onboardingWindow.get(); }
    AppWindow* diagnosticsWindow() const { return m_diagnosticsWindow.get(); }
    // Built with the settings window and kept with it.
    SettingsViewModel* settingsViewModel() const { return m_settingsViewModel.get(); }
    OnboardingViewModel* onboardingViewModel() const { return m_onboardingViewModel.get(); }
    SettingsPane selectedSettingsPane() const
    {
        return m_settingsNavigationState ? m_settingsNavigationState->selectedPane() : SettingsPane::general;
    }

private:
    void handleConfigurationChange(const AppConfiguration& configuration);
    static ActionResult unavailableCustomActionPreviewResult(const CustomActionConfiguration& action);
    // Moves the activation policy while the window is shown.
    void followActivationPolicy(AppWindow& window, ActivationPolicyCoordinator::Request request);
    // The onboarding view model over the permission services and the live Space demo.
    void buildOnboarding();
    // The settings window's handlers, each holding the router weakly.
    SettingsHandlers makeSettingsHandlers();
    // Logs a problem of the user settings file and shows it once in the settings window.
    void reportUserSettingsProblem(const QString& problem);
    void showPendingUserSettingsProblem();

    const AppPlatform& m_platform;
    ShellStores m_stores;
    const AutomationMachinery& m_machinery;
    ActivationPolicyCoordinator& m_activationPolicy;
    // Starts or closes crash reporting as the settings window's switch says.
    std::function<void(bool)> m_applyCrashReportingSetting;
    DesktopMonitorLoop& m_loop;
    OnboardingDemoSettings& m_demoSettings;
    std::unique_ptr<AppWindow> m_diagnosticsWindow;
    std::shared_ptr<SettingsViewModel> m_settingsViewModel;
    std::unique_ptr<AppWindow> m_settingsWindow;
    std::shared_ptr<SettingsNavigationState> m_settingsNavigationState;
    std::unique_ptr<OnboardingViewModel> m_onboardingViewModel;
    std::unique_ptr<AppWindow> m_onboardingWindow;
    std::optional<QString> m_pendingUserSettingsProblem;
    // Stopped at termination: ends the settings window's test runs.
    std::stop_source m_testRunsStopSource;
    std::shared_ptr<int> m_testRunsInProgress = std::make_shared<int>(0);
};

} // namespace varnulo
