/*
 * Builds the settings, onboarding and diagnostics windows on their first request and keeps each
 * one, then answers the settings window through handler closures. Every closure and window hook
 * holds the router through a QPointer and does nothing, or gives a fixed answer, once the router
 * is gone; this is why each coroutine checks it again after every co_await. A manual apply
 * captures the Space inventory again and asks the monitor to apply only while the requested
 * desktop is still the one the reconciler picks for the current Space. Test runs share one stop
 * source and a shared counter, so termination can stop them and then wait for them. Completing
 * onboarding saves the flag, captures the inventory and starts the monitor through the loop.
 */
#include "Shell/WindowRouter.h"

#include "App/MacOSSystemPermissionChecker.h"
#include "App/SystemPermissionRequester.h"
#include "App/SystemPermissionStatusProvider.h"
#include "Automation/CustomActionProcess.h"
#include "Settings/DesktopSidebarRow.h"
#include "Settings/FileDialogConfigurationFileChooser.h"
#include "Settings/PreviewPermissionProvider.h"
#include "Settings/PreviewPermissionRequester.h"
#include "Settings/SettingsWindowController.h"
#include "SpaceInventory/ActiveDesktopResolver.h"
#include "SpaceInventory/SpaceReconciler.h"
#include "Support/Detach.h"
#include "Support/ScopedCount.h"

#include <algorithm>

namespace varnulo {

WindowRouter::WindowRouter(const AppPlatform& platform, ShellStores stores, const AutomationMachinery& machinery,
                           ActivationPolicyCoordinator& activationPolicy,
                           std::function<void(bool)> applyCrashReportingSetting, DesktopMonitorLoop& loop,
                           OnboardingDemoSettings& demoSettings)
    : m_platform(platform)
    , m_stores(std::move(stores))
    , m_machinery(machinery)
    , m_activationPolicy(activationPolicy)
    , m_applyCrashReportingSetting(std::move(applyCrashReportingSetting))
    , m_loop(loop)
    , m_demoSettings(demoSettings)
{
    // The user settings store keeps these handlers beyond this call; through the QPointer, a
    // callback that comes after the router is destroyed does nothing.
    const QPointer<WindowRouter> self(this);
    m_stores.userSettings()->setProblemHandler([self](const QString& problem) {
        if (self) {
            self->reportUserSettingsProblem(problem);
        }
    });
    // A save that works after a failure drops the queued problem, so a settings window built later
    // shows no error that has already gone away.
    m_stores.userSettings()->setRecoveryHandler([self] {
        if (self) {
            self->m_pendingUserSettingsProblem.reset();
            detach(self->m_stores.log(DiagnosticLevel::info, DiagnosticCategory::storage,
                                      QStringLiteral("User settings saved again.")));
        }
    });
}

WindowRouter::~WindowRouter() = default;

void WindowRouter::reportUserSettingsProblem(const QString& problem)
{
    detach(m_stores.log(DiagnosticLevel::error, DiagnosticCategory::storage, QStringLiteral("User settings cannot be saved."),
                        ShellStores::singleContext(QStringLiteral("error"), problem)));
    // The settings window's error alert tells the user, now or when the window is next built.
    m_pendingUserSettingsProblem = problem;
    // When the settings view model already exists the problem shows at once; otherwise it stays
    // queued until showSettingsWindow builds the view model.
    showPendingUserSettingsProblem();
}

void WindowRouter::showPendingUserSettingsProblem()
{
    // std::exchange hands the message over and empties the slot in one step, so each problem is
    // shown once; without a view model it stays queued.
    if (m_settingsViewModel && m_pendingUserSettingsProblem) {
        m_settingsViewModel->setErrorMessage(std::exchange(m_pendingUserSettingsProblem, std::nullopt));
    }
}

void WindowRouter::followActivationPolicy(AppWindow& window, ActivationPolicyCoordinator::Request request)
{
    QPointer<WindowRouter> self(this);
    // didShow begins and didClose ends the same request, so each window's show and close are
    // paired in the coordinator, keyed by the request tag.
    window.didShow = [self, request] {
        if (self) {
            self->m_activationPolicy.begin(request);
        }
    };
    window.didClose = [self, request] {
        if (self) {
            self->m_activationPolicy.end(request);
        }
    };
}

void WindowRouter::showSettingsWindow(std::optional<SettingsPane> pane)
{
    const std::shared_ptr<SpaceInventoryCoordinator>& coordinator = m_machinery.spaceInventoryCoordinator();
    // Without a coordinator or a window factory the request is dropped, the pane selection
    // included.
    if (!coordinator || !m_platform.makeSettingsWindow) {
        return;
    }
    // Built once: later calls reuse the window, view model and navigation state, so the handlers
    // and the capture connection are set up a single time.
    if (!m_settingsWindow) {
        // The file dialogs of export and import are modal to the settings window.
        auto fileChooser = std::make_shared<FileDialogConfigurationFileChooser>();
        std::shared_ptr<PermissionStatusProviding> provider;
        std::shared_ptr<PermissionRequesting> requester;
        // A platform with permission services gets the system checker and requester; the preview
        // pair below serves any other host.
        if (m_platform.permissionPlatform) {
            provider = std::make_shared<SystemPermissionStatusProvider>(
                *m_stores.logger(), std::make_unique<MacOSSystemPermissionChecker>(m_platform.permissionPlatform));
            requester = std::make_shared<SystemPermissionRequester>(m_platform.permissionPlatform);
        } else {
            // A host without permission services: both stay unknown.
            provider = std::make_shared<PreviewPermissionProvider>();
            requester = std::make_shared<PreviewPermissionRequester>();
        }
        m_settingsViewModel = std::make_shared<SettingsViewModel>(
            m_stores.configuration(), m_stores.userSettings(), coordinator, std::move(provider), std::move(requester),
            m_platform.urlOpener, fileChooser, makeSettingsHandlers());
        // The window follows every capture, also those of Space switches while it is open.
        connect(coordinator.get(), &SpaceInventoryCoordinator::inventoryCaptured, m_settingsViewModel.get(),
                [model = QPointer<SettingsViewModel>(m_settingsViewModel.get())] {
                    // The view model is the connection's context, so Qt drops the connection with
                    // the model; the QPointer also guards the body.
                    if (model) {
                        detach(model->followInventoryCapture());
                    }
                });
        // Made before the window so the factory can bind to it; it also takes the pane when the
        // window is not a SettingsWindowController.
        m_settingsNavigationState = std::make_shared<SettingsNavigationState>();
        m_settingsWindow = m_platform.makeSettingsWindow(m_settingsViewModel, m_settingsNavigationState, fileChooser);
        // A problem reported before the window was first built shows now that the view model
        // exists.
        showPendingUserSettingsProblem();
        followActivationPolicy(*m_settingsWindow, ActivationPolicyCoordinator::Request::settingsWindow);
        QPointer<WindowRouter> self(this);
        // Each show asks for a fresh inventory with reason settingsOpened; the coordinator is read
        // from the machinery when the window shows, not when it was built.
        m_settingsWindow->afterDidShow = [self] {
            if (self && self->m_machinery.spaceInventoryCoordinator()) {
                self->m_machinery.spaceInventoryCoordinator()->requestRefresh(InventoryRefreshReason::settingsOpened);
            }
        };
    }
    if (pane) {
        // A SettingsWindowController selects the pane itself; any other window gets it through the
        // shared navigation state, which selectedSettingsPane also reads.
        if (auto* controller = dynamic_cast<SettingsWindowController*>(m_settingsWindow.get())) {
            controller->selectPane(*pane);
        } else {
            m_settingsNavigationState->setSelectedPane(*pane);
        }
    }
    m_settingsWindow->showWindow();
}

SettingsHandlers WindowRouter::makeSettingsHandlers()
{
    // Each handler falls back when the router is gone: no message for a manual apply, an
    // unavailable result for a custom action, an empty list for a desktop preview.
    const QPointer<WindowRouter> self(this);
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
    handlers.logWarningHandler = [self](const QString& message) {
        if (self) {
            detach(self->m_stores.log(DiagnosticLevel::warning, DiagnosticCategory::permission, message));
        }
    };
    // With the router gone a reason is always returned, so the window treats automation as not
    // running.
    handlers.automationUnavailableReasonHandler = [self]() -> std::optional<QString> {
        if (!self) {
            return QStringLiteral("Automation is not running.");
        }
        return self->automationUnavailableReason();
    };
    return handlers;
}

void WindowRouter::showOnboardingWindow()
{
    if (!m_machinery.spaceInventoryCoordinator() || !m_platform.makeOnboardingWindow) {
        return;
    }
    // Built once; the view model survives a close of its window and is reused when onboarding
    // shows again.
    if (!m_onboardingWindow) {
        buildOnboarding();
        m_onboardingWindow = m_platform.makeOnboardingWindow(*m_onboardingViewModel);
        followActivationPolicy(*m_onboardingWindow, ActivationPolicyCoordinator::Request::onboardingWindow);
    }
    m_onboardingWindow->showWindow();
}

void WindowRouter::buildOnboarding()
{
    // Unlike showSettingsWindow, this always builds the system permission provider and requester,
    // with no preview branch.
    auto provider = std::make_shared<SystemPermissionStatusProvider>(
        *m_stores.logger(), std::make_unique<MacOSSystemPermissionChecker>(m_platform.permissionPlatform));
    auto requester = std::make_shared<SystemPermissionRequester>(m_platform.permissionPlatform);

    QPointer<WindowRouter> self(this);
    m_onboardingViewModel = std::make_unique<OnboardingViewModel>(
        m_machinery.spaceInventoryCoordinator(), provider, requester, m_demoSettings.demo(), [self]() -> QCoro::Task<> {
            if (self) {
                co_await self->completeOnboarding();
            }
        });
    m_onboardingViewModel->setUrlOpener(m_platform.urlOpener);
    m_onboardingViewModel->setWarningLogger([self](const QString& message) {
        if (self) {
            detach(self->m_stores.log(DiagnosticLevel::warning, DiagnosticCategory::permission, message));
        }
    });
    std::shared_ptr<UserDefaultsSettingsStore> settingsStore = m_stores.userSettings();
    // Captures the store, not the router, so the check reads the saved settings each time it is
    // called.
    m_onboardingViewModel->setOnboardingAlreadyCompleted(
        [settingsStore] { return settingsStore->loadSettings().onboardingCompleted; });
}

void WindowRouter::showDiagnosticsWindow()
{
    if (!m_platform.makeDiagnosticsWindow) {
        return;
    }
    if (!m_diagnosticsWindow) {
        // It asks for no activation policy: it is a utility window beside the menu.
        m_diagnosticsWindow = m_platform.makeDiagnosticsWindow(m_stores.logger(), m_platform.urlOpener);
    }
    m_diagnosticsWindow->showWindow();
}

QCoro::Task<> WindowRouter::completeOnboarding()
{
    QPointer<WindowRouter> self(this);
    auto store = m_stores.configuration();
    // The flag is saved before any await, so onboarding stays completed even if the router is
    // destroyed partway through.
    UserSettings settings = m_stores.userSettings()->loadSettings();
    settings.onboardingCompleted = true;
    m_stores.userSettings()->saveSettings(settings);

    AppConfiguration configuration = co_await store->loadConfiguration();
    // The router may be destroyed during any co_await; each check stops before a member is
    // touched.
    if (!self) {
        co_return;
    }
    m_loop.updateStatusMenu(configuration, std::nullopt);
    auto coordinator = m_machinery.spaceInventoryCoordinator();
    auto monitor = m_machinery.spaceMonitor();
    auto scheduler = m_machinery.ruleScheduler();
    // If any of coordinator, monitor or scheduler is missing, capture and monitor start are
    // skipped, but the settings window still opens and onboarding still closes.
    if (coordinator && monitor && scheduler) {
        const SpaceInventoryCaptureResult result = co_await coordinator->refresh(InventoryRefreshReason::settingsOpened);
        if (!self) {
            co_return;
        }
        m_loop.recordInventoryCaptureResult(result);
        // Read again after the capture, so the status menu shows the configuration as it stands
        // after that capture rather than the first load.
        configuration = co_await store->loadConfiguration();
        if (!self) {
            co_return;
        }
        m_loop.updateStatusMenu(configuration, std::nullopt);
        m_loop.startSpaceMonitorIfNeeded(monitor, scheduler, result);
        // When the loop did not start the monitor from this capture, the first-capture retry is
        // started instead.
        if (!m_loop.monitorStarted()) {
            m_loop.startFirstCaptureRetry();
        }
    }
    showSettingsWindow(SettingsPane::spaces);
    if (m_onboardingWindow) {
        m_onboardingWindow->close();
    }
}

std::optional<QString> WindowRouter::automationUnavailableReason() const
{
    // Before the monitor runs nobody reads a manual-apply request.
    if (!m_machinery.spaceMonitor() || !m_loop.monitorStarted()) {
        // Both conditions are needed: the monitor must exist and the loop must have started it.
        return QStringLiteral("Automation is not running yet, so no rules can be applied now.");
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> WindowRouter::applyCurrentDesktopFromSettings(DesktopConfigurationID desktopID)
{
    const QPointer<WindowRouter> self(this);
    // Checked before any await, so an unavailable monitor answers without loading the
    // configuration.
    if (std::optional<QString> reason = automationUnavailableReason()) {
        co_return reason;
    }
    const std::shared_ptr<SpaceMonitor> monitor = m_machinery.spaceMonitor();
    const std::shared_ptr<SpaceInventoryCoordinator> coordinator = m_machinery.spaceInventoryCoordinator();
    const std::optional<AppConfiguration> configuration =
        co_await m_stores.loadConfigurationOrLog(QStringLiteral("Failed to load configuration."));
    if (!self) {
        co_return std::nullopt;
    }
    if (!configuration) {
        co_return QStringLiteral("The configuration could not be loaded.");
    }
    // Matched by id; a desktop deleted since the window read it gives the "no longer exists"
    // answer.
    const auto desktop = std::find_if(configuration->desktops.cbegin(), configuration->desktops.cend(),
                                      [&](const DesktopConfiguration& entry) { return entry.id == desktopID; });
    if (desktop == configuration->desktops.cend()) {
        co_return QStringLiteral("The Desktop no longer exists.");
    }
    // A desktop with no Space fails the check below even when the capture resolves a target.
    const std::optional<SpaceUUID> expectedSpace = desktop->spaceUUID;
    const QString title = DesktopSidebarRow::titleFor(*desktop);
    // The window asked for this desktop; the Space may have changed since it looked.
    const SpaceInventoryCaptureResult capture = co_await coordinator->refresh(InventoryRefreshReason::manualApply);
    if (!self) {
        co_return std::nullopt;
    }
    if (!capture.snapshot()) {
        co_return QStringLiteral("The current Space could not be read: ") + capture.summaryMessage();
    }
    // Picks the menu-bar display's current Space, or else the main display's.
    const ActiveDesktopResolution resolution = ActiveDesktopResolver().resolveManualApply(*capture.snapshot());
    // Example: the window asks for desktop D bound to Space A, but the user has moved to Space B;
    // the fresh capture resolves to B, so nothing runs and the answer names D.
    if (!resolution.target || !expectedSpace || resolution.target->spaceUUID != *expectedSpace) {
        co_return QStringLiteral("%1 is no longer the current Space; switch to it to apply its rules.").arg(title);
    }
    // Of desktops sharing a Space the scheduler runs the one the reconciler picks; an apply asked
    // for another would run someone else's rules.
    const DesktopConfiguration* applied = SpaceReconciler::desktopForSpace(configuration->desktops, *expectedSpace);
    if (!applied || applied->id != desktopID) {
        co_return QStringLiteral("%1 shares its Space with %2, whose rules apply there.")
            .arg(title, applied ? DesktopSidebarRow::titleFor(*applied) : QStringLiteral("another Desktop"));
    }
    // The monitor does the apply; success is answered with no message.
    co_await monitor->requestManualApply();
    co_return std::nullopt;
}

ActionResult WindowRouter::unavailableCustomActionPreviewResult(const CustomActionConfiguration& action)
{
    // The result says unavailable without running the action.
    return customActionResultWithoutRun(action, ActionStatus::unavailable,
                                        QStringLiteral("Custom action preview is unavailable."));
}

QCoro::Task<ActionResult> WindowRouter::runCustomActionPreview(DesktopConfiguration desktop,
                                                               CustomActionConfiguration action)
{
    std::shared_ptr<CustomActionPreviewRunner> runner = m_machinery.customActionPreviewRunner();
    if (!runner) {
        // Without a runner the result is given at once and nothing is counted.
        co_return unavailableCustomActionPreviewResult(action);
    }
    // Counted until its last entry: termination waits for it.
    const ScopedCount inProgress(m_testRunsInProgress);
    // The count guard lives in the coroutine frame across the await. All previews share one token,
    // so stopTestRuns stops every one in progress, and a preview started afterwards sees the token
    // already stopped.
    co_return co_await runner->runPreview(std::move(desktop), std::move(action), m_testRunsStopSource.get_token());
}

QCoro::Task<QList<ActionResult>> WindowRouter::runDesktopPreview(DesktopConfiguration desktop)
{
    std::shared_ptr<DesktopActionPreviewRunner> runner = m_machinery.desktopActionPreviewRunner();
    if (!runner) {
        co_return QList<ActionResult>{};
    }
    // Counted until its last entry: termination waits for it.
    const ScopedCount inProgress(m_testRunsInProgress);
    co_return co_await runner->runPreview(std::move(desktop), m_testRunsStopSource.get_token());
}

void WindowRouter::stopTestRuns()
{
    // request_stop cannot be undone for this source, so test runs stay stopped from here on.
    m_testRunsStopSource.request_stop();
}

void WindowRouter::handleConfigurationChange(const AppConfiguration& configuration)
{
    // The menu is refreshed with no user settings passed.
    m_loop.updateStatusMenu(configuration, std::nullopt);
}

void WindowRouter::handleUserSettingsChange(const UserSettings& settings)
{
    // Crash reporting follows the switch at once, before the asynchronous menu refresh.
    m_applyCrashReportingSetting(settings.crashReportingEnabled);
    // The coroutine takes the router as a QPointer and the settings by value, so it does not
    // depend on the caller's reference after the first await.
    detach([](QPointer<WindowRouter> self, UserSettings settings) -> QCoro::Task<> {
        if (!self) {
            co_return;
        }
        const std::optional<AppConfiguration> configuration =
            co_await self->m_stores.loadConfigurationOrLog(QStringLiteral("Failed to refresh menu status."));
        if (self && configuration) {
            self->m_loop.updateStatusMenu(*configuration, settings);
        }
    }(this, settings));
}

} // namespace varnulo

