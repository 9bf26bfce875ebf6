#include "Shell/AppDelegate.h"

namespace varnulo {

void AppDelegate::followActivationPolicy(AppWindow& window, ActivationPolicyCoordinator::Request request)
{
    QPointer<AppDelegate> self(this);
    window.didShow = [self, request] {
        if (self) {
            self->m_activationPolicyCoordinator.begin(request);
        }
    };
    window.didClose = [self, request] {
        if (self) {
            self->m_activationPolicyCoordinator.end(request);
        }
    };
}

void AppDelegate::showSettingsWindow(std::optional<SettingsPane> pane)
{
    if (!m_spaceInventoryCoordinator || !m_platform.makeSettingsWindow) {
        return;
    }
    if (!m_settingsWindow) {
        m_settingsWindow = m_platform.makeSettingsWindow();
        followActivationPolicy(*m_settingsWindow, ActivationPolicyCoordinator::Request::settingsWindow);
        QPointer<AppDelegate> self(this);
        m_settingsWindow->afterDidShow = [self] {
            if (self && self->m_spaceInventoryCoordinator) {
                self->m_spaceInventoryCoordinator->requestRefresh(InventoryRefreshReason::settingsOpened);
            }
        };
    }
    if (pane) {
        m_selectedSettingsPane = *pane;
    }
    m_settingsWindow->showWindow();
}

void AppDelegate::showOnboardingWindow()
{
    if (!m_spaceInventoryCoordinator || !m_platform.makeOnboardingWindow) {
        return;
    }
    if (!m_onboardingWindow) {
        m_onboardingWindow = m_platform.makeOnboardingWindow();
        followActivationPolicy(*m_onboardingWindow, ActivationPolicyCoordinator::Request::onboardingWindow);
    }
    m_onboardingWindow->showWindow();
}

void AppDelegate::showDiagnosticsWindow()
{
    if (!m_platform.makeDiagnosticsWindow) {
        return;
    }
    if (!m_diagnosticsWindow) {
        // It asks for no activation policy: it is a utility window beside the menu.
        m_diagnosticsWindow = m_platform.makeDiagnosticsWindow(m_diagnosticsLogger, m_platform.urlOpener);
    }
    m_diagnosticsWindow->showWindow();
}

QCoro::Task<> AppDelegate::completeOnboarding()
{
    QPointer<AppDelegate> self(this);
    auto store = m_configurationStore;
    UserSettings settings = m_userSettingsStore->loadSettings();
    settings.onboardingCompleted = true;
    m_userSettingsStore->saveSettings(settings);

    AppConfiguration configuration = co_await store->loadConfiguration();
    if (!self) {
        co_return;
    }
    updateStatusMenu(configuration, std::nullopt);
    auto coordinator = m_spaceInventoryCoordinator;
    auto monitor = m_spaceMonitor;
    auto scheduler = m_ruleScheduler;
    if (coordinator && monitor && scheduler) {
        const SpaceInventoryCaptureResult result = co_await coordinator->refresh(InventoryRefreshReason::settingsOpened);
        if (!self) {
            co_return;
        }
        recordInventoryCaptureResult(result);
        configuration = co_await store->loadConfiguration();
        if (!self) {
            co_return;
        }
        updateStatusMenu(configuration, std::nullopt);
        startSpaceMonitorIfNeeded(monitor, scheduler, result);
        if (!m_monitorStarted) {
            startFirstCaptureRetry();
        }
    }
    showSettingsWindow(SettingsPane::spaces);
    if (m_onboardingWindow) {
        m_onboardingWindow->close();
    }
}

} // namespace varnulo
