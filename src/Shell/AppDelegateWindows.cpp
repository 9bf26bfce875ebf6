#include "Shell/AppDelegate.h"

#include "App/MacOSSystemPermissionChecker.h"
#include "App/SystemPermissionRequester.h"
#include "App/SystemPermissionStatusProvider.h"
#include "Settings/PreviewPermissionProvider.h"
#include "Settings/PreviewPermissionRequester.h"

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
        // The file dialogs of export and import are modal to the settings window.
        auto fileChooser = std::make_shared<FileDialogConfigurationFileChooser>();
        std::shared_ptr<PermissionStatusProviding> provider;
        std::shared_ptr<PermissionRequesting> requester;
        if (m_platform.permissionPlatform) {
            provider = std::make_shared<SystemPermissionStatusProvider>(
                *m_diagnosticsLogger, std::make_unique<MacOSSystemPermissionChecker>(m_platform.permissionPlatform));
            requester = std::make_shared<SystemPermissionRequester>(m_platform.permissionPlatform);
        } else {
            // A host without permission services: both stay unknown.
            provider = std::make_shared<PreviewPermissionProvider>();
            requester = std::make_shared<PreviewPermissionRequester>();
        }
        m_settingsViewModel = std::make_shared<SettingsViewModel>(
            m_configurationStore, m_userSettingsStore, m_spaceInventoryCoordinator, std::move(provider),
            std::move(requester), m_platform.urlOpener, fileChooser, makeSettingsHandlers());
        m_settingsNavigationState = std::make_shared<SettingsNavigationState>();
        m_settingsWindow = m_platform.makeSettingsWindow(m_settingsViewModel, m_settingsNavigationState, fileChooser);
        followActivationPolicy(*m_settingsWindow, ActivationPolicyCoordinator::Request::settingsWindow);
        QPointer<AppDelegate> self(this);
        m_settingsWindow->afterDidShow = [self] {
            if (self && self->m_spaceInventoryCoordinator) {
                self->m_spaceInventoryCoordinator->requestRefresh(InventoryRefreshReason::settingsOpened);
            }
        };
    }
    if (pane) {
        if (auto* controller = dynamic_cast<SettingsWindowController*>(m_settingsWindow.get())) {
            controller->selectPane(*pane);
        } else {
            m_settingsNavigationState->setSelectedPane(*pane);
        }
    }
    m_settingsWindow->showWindow();
}

SettingsHandlers AppDelegate::makeSettingsHandlers()
{
    const QPointer<AppDelegate> self(this);
    SettingsHandlers handlers;
    handlers.manualApplyHandler = [self](DesktopConfigurationID desktopID) -> QCoro::Task<std::optional<QString>> {
        if (!self) {
            co_return std::nullopt;
        }
        co_return co_await self->applyCurrentDesktopFromSettings(desktopID);
    };
    handlers.customActionPreviewHandler = [self](DesktopConfiguration desktop,
                                                 CustomActionConfiguration action) -> QCoro::Task<ActionResult> {
        if (!self) {
            co_return unavailableCustomActionPreviewResult(action);
        }
        co_return co_await self->runCustomActionPreview(std::move(desktop), std::move(action));
    };
    handlers.desktopPreviewHandler = [self](DesktopConfiguration desktop) -> QCoro::Task<QList<ActionResult>> {
        if (!self) {
            co_return QList<ActionResult>();
        }
        co_return co_await self->runDesktopPreview(std::move(desktop));
    };
    handlers.openDiagnosticsHandler = [self] {
        if (self) {
            self->showDiagnosticsWindow();
        }
    };
    handlers.configurationDidChangeHandler = [self](const AppConfiguration& configuration) {
        if (self) {
            self->handleConfigurationChange(configuration);
        }
    };
    handlers.userSettingsDidChangeHandler = [self](const UserSettings& settings) {
        if (self) {
            self->handleUserSettingsChange(settings);
        }
    };
    handlers.automationUnavailableReasonHandler = [self]() -> std::optional<QString> {
        if (!self) {
            return QStringLiteral("Automation is not running.");
        }
        return self->automationUnavailableReason();
    };
    return handlers;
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
