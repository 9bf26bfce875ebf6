/*
 * Creates the settings, onboarding and diagnostics windows on first use and reuses them
 * afterwards. It also handles putting back the system settings changed by the onboarding Space
 * demo. Settings and onboarding windows report showing and closing to the activation policy
 * coordinator, and their handlers reach the delegate only through a QPointer. The demo's owed
 * state is kept in a JSON file beside the Logs folder. restoreLeftoverDemoSettings replays that
 * file at launch, restoreDemoSettingsWithoutEventLoop does so at exit without an event loop, and
 * isRestoringDemoSettings lets termination extend its wait. completeOnboarding saves the
 * onboarding flag and starts monitoring the way the launch does.
 */
#include "Shell/AppDelegate.h"

#include "App/MacOSSystemPermissionChecker.h"
#include "App/SystemPermissionRequester.h"
#include "App/SystemPermissionStatusProvider.h"
#include "Automation/ActionPipeline.h"
#include "Automation/ProcessRunner.h"
#include "Onboarding/OnboardingSpaceDemoInventorySource.h"
#include "Onboarding/OnboardingSpaceDemoRestoreOutcome.h"
#include "Onboarding/OnboardingSpaceDemoSystemStateManager.h"
#include "Support/Detach.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include "Settings/PreviewPermissionProvider.h"
#include "Settings/PreviewPermissionRequester.h"

namespace varnulo {

// The same request value is passed to begin when the window shows and to end when it closes.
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
    // Without a coordinator or a window factory, nothing is shown.
    if (!m_spaceInventoryCoordinator || !m_platform.makeSettingsWindow) {
        return;
    }
    // The view model, navigation state and window are built once. Later calls only select a pane
    // and show the window.
    if (!m_settingsWindow) {
        // The file dialogs of export and import are modal to the settings window.
        auto fileChooser = std::make_shared<FileDialogConfigurationFileChooser>();
        std::shared_ptr<PermissionStatusProviding> provider;
        std::shared_ptr<PermissionRequesting> requester;
        // With a permission platform, the system provider and requester are used; otherwise the
        // preview ones are.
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
        // The window follows every capture, also those of Space switches while it is open.
        connect(m_spaceInventoryCoordinator.get(), &SpaceInventoryCoordinator::inventoryCaptured,
                m_settingsViewModel.get(), [model = QPointer<SettingsViewModel>(m_settingsViewModel.get())] {
                    if (model) {
                        detach(model->followInventoryCapture());
                    }
                });
        m_settingsNavigationState = std::make_shared<SettingsNavigationState>();
        m_settingsWindow = m_platform.makeSettingsWindow(m_settingsViewModel, m_settingsNavigationState, fileChooser);
        // Runs once the window exists.
        showPendingUserSettingsProblem();
        followActivationPolicy(*m_settingsWindow, ActivationPolicyCoordinator::Request::settingsWindow);
        QPointer<AppDelegate> self(this);
        // Every showing of the window triggers a refresh tagged settingsOpened.
        m_settingsWindow->afterDidShow = [self] {
            if (self && self->m_spaceInventoryCoordinator) {
                self->m_spaceInventoryCoordinator->requestRefresh(InventoryRefreshReason::settingsOpened);
            }
        };
    }
    if (pane) {
        // A SettingsWindowController selects the pane itself. Any other window type reads the pane
        // from the shared navigation state.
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
    // Every handler checks the QPointer. When the delegate is gone it returns a neutral value:
    // nullopt, an unavailable result, an empty list, or a fixed reason.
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
    handlers.logWarningHandler = [self](const QString& message) {
        if (self) {
            detach(self->log(DiagnosticLevel::warning, DiagnosticCategory::permission, message, {}));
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
        buildOnboarding();
        // buildOnboarding must run first, because the factory takes the view model it creates.
        m_onboardingWindow = m_platform.makeOnboardingWindow(*m_onboardingViewModel);
        followActivationPolicy(*m_onboardingWindow, ActivationPolicyCoordinator::Request::onboardingWindow);
    }
    m_onboardingWindow->showWindow();
}

QString AppDelegate::onboardingSpaceDemoStatePath() const
{
    // Beside the Logs folder, in the application's own state folder.
    return QDir::cleanPath(m_platform.logsDirectory + QStringLiteral("/../OnboardingSpaceDemoState.json"));
}

std::shared_ptr<OnboardingSpaceDemoSystemStateManager> AppDelegate::makeDemoSystemStateManager() const
{
    // Each call creates a new manager with its own ProcessRunner and ActionPipeline.
    return std::make_shared<OnboardingSpaceDemoSystemStateManager>(
        std::make_shared<ProcessRunner>(), std::make_shared<ActionPipeline>(m_platform.toolPaths, m_platform.expandTilde),
        m_platform.toolPaths);
}

QCoro::Task<> AppDelegate::restoreLeftoverDemoSettings()
{
    const OnboardingSpaceDemoStateFile stateFile(onboardingSpaceDemoStatePath());
    // An unreadable file is set aside and logged, never dropped unseen.
    const OnboardingSpaceDemoSystemState owed = stateFile.loadOrSetAside(m_diagnosticsLogger);
    // With nothing owed, the file is removed and the launch goes on at once.
    if (owed.isEmpty()) {
        stateFile.remove();
        co_return;
    }
    std::shared_ptr<OnboardingSpaceDemoSystemStateManager> manager = makeDemoSystemStateManager();
    std::shared_ptr<DiagnosticsLogging> logger = m_diagnosticsLogger;
    std::shared_ptr<UserNotificationCentering> center =
        m_platform.makeNotificationCenter ? m_platform.makeNotificationCenter() : nullptr;
    const OnboardingSpaceDemoSystemState state = owed;
    // The restore runs inside a TaskHandle stored in m_leftoverDemoRestore, where
    // applicationWillTerminate and isRestoringDemoSettings can see it. The lambda holds copies of
    // everything it uses.
    m_leftoverDemoRestore = std::make_shared<TaskHandle>(
        [manager, state, stateFile, logger, center](std::stop_token) -> QCoro::Task<> {
            const OnboardingSpaceDemoRestoreOutcome outcome =
                co_await OnboardingSpaceDemoRestoreOutcome::restore(manager, state, stateFile, logger);
            if (outcome.succeeded()) {
                co_return;
            }
            // Only a failed restore posts a desktop notice, which carries the outcome's user
            // message.
            co_await postDesktopNotice(center, QStringLiteral("varnulo-onboarding-restore"),
                                       QStringLiteral("Varnulo could not restore your system settings"),
                                       outcome.userMessage());
        });
    // The local copy keeps the handle alive across the await even if the member is replaced.
    std::shared_ptr<TaskHandle> restoring = m_leftoverDemoRestore;
    co_await restoring->finished();
}

// Restores owed demo settings synchronously and blocks the calling thread. Returns at once when
// neither the demo nor the state file indicates anything is owed.
void AppDelegate::restoreDemoSettingsWithoutEventLoop()
{
    const QFileInfo stateFile(onboardingSpaceDemoStatePath());
    const bool demoOwes = m_onboardingSpaceDemo
        && (m_onboardingSpaceDemo->isRunning() || m_onboardingSpaceDemo->holdsRestoreState()
            || m_onboardingSpaceDemo->isRestoring());
    // QFileInfo::exists follows symlinks, so a link whose target is missing reports false.
    // isSymLink still catches that case, and the restore goes ahead.
    if (!demoOwes && !stateFile.exists() && !stateFile.isSymLink()) {
        return;
    }
    // A set still running (the demo's apply) ends first, so that none of it lands after the restore.
    QElapsedTimer waited;
    waited.start();
    // Waits up to 10000 ms for child processes to end, checking every 20 ms. The wait is skipped
    // when no liveChildCount is provided.
    while (m_platform.liveChildCount && m_platform.liveChildCount() > 0 && waited.elapsed() < 10000) {
        QThread::msleep(20);
    }
    if (m_onboardingSpaceDemo) {
        m_onboardingSpaceDemo->restoreWithoutEventLoop();
        return;
    }
    // No demo yet, but the launch's restore of what the file holds may have been cut short.
    OnboardingSpaceDemoRestoreOutcome::restoreWithoutEventLoop(makeDemoSystemStateManager(), {},
                                                               OnboardingSpaceDemoStateFile(onboardingSpaceDemoStatePath()),
                                                               m_diagnosticsLogger);
}

// settleAfterTermination uses this to push its deadline out while a restore runs.
bool AppDelegate::isRestoringDemoSettings() const
{
    return (m_leftoverDemoRestore && m_leftoverDemoRestore->isRunning())
        || (m_onboardingSpaceDemo && m_onboardingSpaceDemo->isRestoring());
}

void AppDelegate::buildOnboarding()
{
    std::shared_ptr<DiagnosticsLogger> logger = m_diagnosticsLogger;
    // The logger is dereferenced here, so m_diagnosticsLogger must not be null when onboarding is
    // built.
    auto provider = std::make_shared<SystemPermissionStatusProvider>(
        *logger, std::make_unique<MacOSSystemPermissionChecker>(m_platform.permissionPlatform));
    auto requester = std::make_shared<SystemPermissionRequester>(m_platform.permissionPlatform);

    // The demo's own source, monitor, pipelines and process runner: it never reaches the
    // configuration, the scheduler or the application's monitor.
    std::shared_ptr<SpaceInventoryProviding> service =
        m_platform.makeInventoryService ? m_platform.makeInventoryService() : nullptr;
    auto source = std::make_shared<OnboardingSpaceDemoInventorySource>(service, logger);
    auto monitor = std::make_shared<SpaceMonitor>(source, logger, ActiveDesktopResolver{},
                                                  m_platform.makeActiveSpaceNotifications(),
                                                  m_platform.makeScreenParameterNotifications());
    m_onboardingSpaceDemo = std::make_shared<OnboardingSpaceDemoController>(
        source, monitor, std::make_shared<ActionPipeline>(m_platform.toolPaths, m_platform.expandTilde),
        makeDemoSystemStateManager(), logger, OnboardingSpaceDemoStateFile(onboardingSpaceDemoStatePath()));

    QPointer<AppDelegate> self(this);
    // The completion callback reaches completeOnboarding only through the QPointer.
    m_onboardingViewModel = std::make_unique<OnboardingViewModel>(
        m_spaceInventoryCoordinator, provider, requester, m_onboardingSpaceDemo, [self]() -> QCoro::Task<> {
            if (self) {
                co_await self->completeOnboarding();
            }
        });
    m_onboardingViewModel->setUrlOpener(m_platform.urlOpener);
    m_onboardingViewModel->setWarningLogger([self](const QString& message) {
        if (self) {
            detach(self->log(DiagnosticLevel::warning, DiagnosticCategory::permission, message, {}));
        }
    });
    std::shared_ptr<UserDefaultsSettingsStore> settingsStore = m_userSettingsStore;
    // The check reads the store on every call, so it reflects a completion saved after the view
    // model was built.
    m_onboardingViewModel->setOnboardingAlreadyCompleted(
        [settingsStore] { return settingsStore->loadSettings().onboardingCompleted; });

    // Quitting during the demo puts the settings back before the process goes: termination
    // waits for its ending tasks.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // The delegate is the context object, so the connection ends with it. Each aboutToQuit
        // appends one stop task while the demo is running, holds restore state or is restoring,
        // the same test restoreDemoSettingsWithoutEventLoop makes.
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_onboardingSpaceDemo && (m_onboardingSpaceDemo->isRunning() || m_onboardingSpaceDemo->holdsRestoreState()
                                          || m_onboardingSpaceDemo->isRestoring())) {
                m_endingTasks.emplace_back([demo = m_onboardingSpaceDemo](std::stop_token) -> QCoro::Task<> {
                    co_await demo->stop();
                });
            }
        });
    }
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

// Saves the onboarding flag before the first await, so routeSettingsRequest and the view model see
// it even if the rest is cut short. Monitoring starts only when the coordinator, monitor and
// scheduler all exist. The settings window then opens on the spaces pane in every case, and the
// onboarding window closes last.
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
        // The configuration is loaded again after the capture instead of reusing the copy read
        // before it.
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
