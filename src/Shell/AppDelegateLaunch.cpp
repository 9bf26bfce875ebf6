/*
 * Starts the application and later brings it to an orderly stop. applicationDidFinishLaunching
 * builds the automation objects, installs the status menu and the window shortcuts, and then
 * starts runLaunchSequence as a detached task. That task prunes old diagnostics, puts back
 * leftover demo settings and loads the configuration, then either opens onboarding or captures the
 * inventory and starts monitoring. Launch and termination meet in the shared flags m_terminating,
 * m_launchTaskRunning and m_launchSequenceFinished. applicationWillTerminate cancels work and
 * parks unfinished tasks in m_endingTasks. settleAfterTermination then runs a local event loop
 * until that work has ended and the termination entry is written, or until its deadline passes.
 */
#include "Shell/AppDelegate.h"

#include "Automation/ActionPipeline.h"
#include "Automation/ProcessRunner.h"
#include "Automation/UserNotificationActionFailureNotifier.h"
#include "Onboarding/OnboardingSpaceDemoRestoreOutcome.h"
#include "SpaceInventory/SpaceReconciler.h"
#include "Support/Detach.h"
#include "Support/EventLoopPost.h"
#include "Support/Error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace varnulo {

namespace {

// 604800 seconds is seven days. Diagnostic entries older than that, counted back from launch time,
// are pruned.
constexpr qint64 diagnosticsRetentionSeconds = 604800;

} // namespace

// Takes a QPointer so that a launch coroutine resuming after the delegate was destroyed writes
// nothing.
void AppDelegate::markLaunchFinished(const QPointer<AppDelegate>& self)
{
    if (self) {
        self->m_launchSequenceFinished = true;
    }
}

void AppDelegate::applicationDidFinishLaunching(const QProcessEnvironment& environment)
{
    // A termination that came first (a signal before the event loop turned) launches nothing.
    if (m_terminating || isRunningForPreviews(environment)) {
        return;
    }
    // Crash reporting follows the stored setting from this point on. runLaunchSequence applies the
    // setting again after it has reloaded the settings.
    m_crashReporting.startCrashReporting(m_userSettingsStore->loadSettings().crashReportingEnabled);
    // The application starts in the accessory policy. Windows shown later raise it through the
    // begin and end requests wired up in followActivationPolicy.
    m_activationPolicyCoordinator.applyPolicy(ActivationPolicy::accessory);
    // Every window (settings, onboarding, diagnostics) and the task bar show the application icon.
    if (m_platform.symbolImages) {
        if (const std::optional<QIcon> icon = m_platform.symbolImages->assetImage(QStringLiteral("AppIcon"))) {
            QGuiApplication::setWindowIcon(*icon);
        }
    }

    // The order matters. installStatusMenu captures weak pointers to the coordinator and monitor
    // that buildAutomation assigns. Calling it first would capture empty pointers, and the refresh
    // and apply menu items would then do nothing.
    buildAutomation();
    installStatusMenu();
    installWindowShortcuts();
    // The launch continues on later event-loop turns after this method returns. Its progress is
    // tracked by m_launchTaskRunning and m_launchSequenceFinished, not by a handle.
    detach(runLaunchSequence());
}

void AppDelegate::buildAutomation()
{
    // The inventory service factory is optional, and without it the coordinator receives nullptr.
    // The scheduler and the monitor both get this one coordinator, so they work from the same
    // captures.
    auto coordinator = std::make_shared<SpaceInventoryCoordinator>(
        m_configurationStore, m_platform.makeInventoryService ? m_platform.makeInventoryService() : nullptr,
        SpaceReconciler{}, m_diagnosticsLogger);
    auto pipeline = std::make_shared<ActionPipeline>(m_platform.toolPaths, m_platform.expandTilde);
    auto notifier = std::make_shared<UserNotificationActionFailureNotifier>(m_platform.makeNotificationCenter());
    auto scheduler = std::make_shared<RuleScheduler>(m_configurationStore, m_userSettingsStore, coordinator, pipeline,
                                                     m_diagnosticsLogger, notifier, ActiveDesktopResolver{},
                                                     RuleScheduler::defaultSleep());
    auto customPreview = std::make_shared<CustomActionPreviewRunner>(m_platform.toolPaths, m_platform.expandTilde,
                                                                     m_diagnosticsLogger);
    // The desktop preview runner gets its own ActionPipeline rather than sharing the scheduler's.
    auto desktopPreview = std::make_shared<DesktopActionPreviewRunner>(
        m_diagnosticsLogger, std::make_shared<ActionPipeline>(m_platform.toolPaths, m_platform.expandTilde));
    auto monitor = std::make_shared<SpaceMonitor>(coordinator, m_diagnosticsLogger, ActiveDesktopResolver{},
                                                  m_platform.makeActiveSpaceNotifications(),
                                                  m_platform.makeScreenParameterNotifications());

    // The members are assigned only after every object has been built.
    m_spaceInventoryCoordinator = coordinator;
    m_ruleScheduler = scheduler;
    m_customActionPreviewRunner = customPreview;
    m_desktopActionPreviewRunner = desktopPreview;
    m_spaceMonitor = monitor;
}

void AppDelegate::installStatusMenu()
{
    // The callbacks capture only weak references. A menu action fired after the delegate,
    // coordinator or monitor is gone therefore does nothing.
    const QPointer<AppDelegate> weakSelf(this);
    const std::weak_ptr<SpaceInventoryCoordinator> weakCoordinator = m_spaceInventoryCoordinator;
    const std::weak_ptr<SpaceMonitor> weakMonitor = m_spaceMonitor;
    m_statusMenuController = std::make_unique<StatusMenuController>(
        m_platform.makeStatusItem(), m_platform.symbolImages,
        [weakCoordinator] {
            if (auto strong = weakCoordinator.lock()) {
                strong->requestRefresh(InventoryRefreshReason::manualRefresh);
            }
        },
        [weakSelf, weakMonitor] {
            detach([](QPointer<AppDelegate> self, std::weak_ptr<SpaceMonitor> monitor) -> QCoro::Task<> {
                // The monitor is only checked for liveness here; applyCurrentDesktopFromMenu reads
                // m_spaceMonitor again itself.
                if (self && monitor.lock()) {
                    co_await self->applyCurrentDesktopFromMenu();
                }
            }(weakSelf, weakMonitor));
        },
        [weakSelf] {
            if (weakSelf) {
                detach(weakSelf->toggleAutomationPaused());
            }
        },
        [weakSelf] {
            if (weakSelf) {
                detach(weakSelf->routeSettingsRequest());
            }
        },
        [weakSelf] {
            if (weakSelf) {
                weakSelf->showDiagnosticsWindow();
            }
        },
        [weakSelf] {
            if (weakSelf) {
                detach(weakSelf->refreshStatusOnMenuOpen());
            }
        });
}

void AppDelegate::installWindowShortcuts()
{
    const QPointer<AppDelegate> weakSelf(this);
    // The second callback posts QCoreApplication::quit as a queued call, so the key event that
    // triggered it finishes being handled before the loop quits.
    m_windowShortcuts = std::make_unique<WindowShortcuts>(
        [weakSelf] {
            if (weakSelf) {
                weakSelf->preferencesMenuItemClicked();
            }
        },
        [] { QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection); });
    // A filter on the application object sees events sent to every object, so the shortcuts work
    // in any window. The filter object lives as long as the delegate keeps m_windowShortcuts.
    QCoreApplication::instance()->installEventFilter(m_windowShortcuts.get());
}

QCoro::Task<> AppDelegate::runLaunchSequence()
{
    QPointer<AppDelegate> self(this);
    // Termination writes its entry only once the launch has stopped.
    m_launchTaskRunning = true;
    // This guard clears m_launchTaskRunning on every way out of the coroutine, including each
    // co_return. workEndedForTermination depends on that flag being cleared. It only does so while
    // the delegate still exists.
    struct Running {
        QPointer<AppDelegate> delegate;
        ~Running()
        {
            if (delegate) {
                delegate->m_launchTaskRunning = false;
            }
        }
    } running{self};
    // A termination stops the launch at its next step: nothing is captured or saved after it.
    const auto stopped = [&self] { return !self || self->m_terminating; };
    // The launch task keeps the machinery it drives alive until it ends.
    auto logger = m_diagnosticsLogger;
    auto configurationStore = m_configurationStore;
    auto settingsStore = m_userSettingsStore;
    auto scheduler = m_ruleScheduler;
    auto coordinator = m_spaceInventoryCoordinator;
    // The version string is taken before the first suspension.
    const QString version = shortVersionString();

    // The cutoff is the current UTC time minus 604800 seconds.
    co_await logger->prune(QDateTime::currentDateTimeUtc().addSecs(-diagnosticsRetentionSeconds));
    // Only the delegate's survival is checked here, not termination.
    if (!self) {
        co_return;
    }
    // Logged also when termination came meanwhile: it did launch, and the entry still goes first.
    co_await log(DiagnosticLevel::info, DiagnosticCategory::app, QStringLiteral("Varnulo launched."),
                 singleContext(QStringLiteral("version"), version));
    if (stopped()) {
        co_return;
    }
    // Before anything else may change the same settings, also once onboarding is complete.
    co_await restoreLeftoverDemoSettings();
    if (stopped()) {
        co_return;
    }

    // loadLaunchConfiguration returns nullopt both when loading fails and when termination came
    // first. stopped() is checked before that case is treated as a failure.
    const std::optional<AppConfiguration> configuration = co_await loadLaunchConfiguration();
    if (stopped()) {
        co_return;
    }
    // After a load failure the launch ends without monitoring. loadLaunchConfiguration has already
    // shown the failure in the menu and started the periodic refresh.
    if (!configuration) {
        markLaunchFinished(self);
        co_return;
    }

    // The settings are read again here, after the awaited steps, instead of reusing the read made
    // in applicationDidFinishLaunching.
    const UserSettings settings = settingsStore->loadSettings();
    applyCrashReportingSetting(settings.crashReportingEnabled);
    if (scheduler) {
        scheduler->setPaused(settings.automationPaused);
    }
    updateStatusMenu(*configuration, settings);
    if (coordinator) {
        coordinator->startPeriodicRefresh();
        // This queues an appLaunch refresh and starts the periodic one. captureAndStartMonitoring
        // then awaits a separate refresh of its own.
        coordinator->requestRefresh(InventoryRefreshReason::appLaunch);
    }

    // Monitoring needs both completed onboarding and a coordinator; otherwise the launch ends with
    // the onboarding window. completeOnboarding later starts monitoring the same way
    // captureAndStartMonitoring does.
    if (!settings.onboardingCompleted || !coordinator) {
        showOnboardingWindow();
        markLaunchFinished(self);
        co_return;
    }

    co_await captureAndStartMonitoring();
    markLaunchFinished(self);
}

// Any exception from the store becomes an error message. nullopt means either a failure or a
// termination during the load. On success, each file the store set aside is logged before the
// configuration is returned.
QCoro::Task<std::optional<AppConfiguration>> AppDelegate::loadLaunchConfiguration()
{
    QPointer<AppDelegate> self(this);
    auto configurationStore = m_configurationStore;
    auto settingsStore = m_userSettingsStore;
    auto coordinator = m_spaceInventoryCoordinator;
    std::optional<AppConfiguration> configuration;
    std::optional<QString> loadError;
    try {
        configuration = co_await configurationStore->loadConfiguration();
    } catch (...) {
        loadError = describeCurrentException();
    }
    // This is checked before anything is logged, so a termination during the load writes no
    // failure entry.
    if (!self || self->m_terminating) {
        co_return std::nullopt;
    }
    if (!configuration) {
        // When no exception text exists, the error is an empty string.
        const QString error = loadError.value_or(QString());
        co_await self->log(DiagnosticLevel::error, DiagnosticCategory::storage,
                           QStringLiteral("Failed to load configuration."), singleContext(QStringLiteral("error"), error));
        // self is checked again because the log call suspended.
        if (self) {
            // The user finds the cause in the menu, and the periodic refresh keeps trying the file.
            self->showConfigurationLoadFailure(error, settingsStore->loadSettings());
            if (coordinator) {
                coordinator->startPeriodicRefresh();
            }
        }
        co_return std::nullopt;
    }

    // Unusable configuration files were moved aside rather than overwritten; say where they went.
    for (const ConfigurationStore::SetAsideFile& file : configurationStore->takeSetAsideFiles()) {
        // self is checked on every pass because each log call suspends.
        if (!self) {
            co_return std::nullopt;
        }
        QMap<QString, QString> context{{QStringLiteral("path"), file.setAsidePath},
                                       {QStringLiteral("file"), file.originalPath},
                                       {QStringLiteral("error"), file.reason}};
        co_await self->log(DiagnosticLevel::error, DiagnosticCategory::storage,
                           QStringLiteral("Unreadable configuration file set aside."), std::move(context));
    }
    co_return configuration;
}

// The caller must ensure a non-null coordinator; runLaunchSequence only gets here with one. The
// configuration is loaded again after the capture instead of reusing the launch copy.
QCoro::Task<> AppDelegate::captureAndStartMonitoring()
{
    QPointer<AppDelegate> self(this);
    auto logger = m_diagnosticsLogger;
    auto configurationStore = m_configurationStore;
    auto scheduler = m_ruleScheduler;
    auto coordinator = m_spaceInventoryCoordinator;
    auto monitor = m_spaceMonitor;
    const SpaceInventoryCaptureResult result = co_await coordinator->refresh(InventoryRefreshReason::appLaunch);
    // A termination during the capture stops here, so nothing is recorded and no monitor is
    // started after it.
    if (!self || m_terminating) {
        co_return;
    }
    recordInventoryCaptureResult(result);
    const std::optional<AppConfiguration> configuration =
        co_await loadConfigurationOrLog(configurationStore, logger, QStringLiteral("Failed to load configuration."));
    if (!self || m_terminating || !configuration) {
        co_return;
    }
    updateStatusMenu(*configuration, std::nullopt);
    // Whether the monitor started depends on the capture result, and it is read back from
    // m_monitorStarted just below.
    startSpaceMonitorIfNeeded(monitor, scheduler, result);
    if (!m_monitorStarted) {
        // The window manager may not be up yet: keep capturing until a capture gives a snapshot.
        startFirstCaptureRetry();
    }
}

// For example, the error "bad JSON" produces "Configuration could not be loaded: bad JSON".
QString AppDelegate::configurationLoadFailureText(const QString& error)
{
    return QStringLiteral("Configuration could not be loaded: ") + error;
}

// Builds the menu status from the settings alone, because no configuration is available, and
// disables apply. Does nothing before the status menu is installed.
void AppDelegate::showConfigurationLoadFailure(const QString& error, const UserSettings& settings)
{
    if (!m_statusMenuController) {
        return;
    }
    MenuBarStatusSnapshot snapshot;
    snapshot.displayMode = settings.menuBarDisplayMode;
    snapshot.onboardingCompleted = settings.onboardingCompleted;
    snapshot.automationPaused = settings.automationPaused;
    snapshot.canApplyCurrentDesktop = false;
    // With onboarding complete, apply is blocked as currentDesktopUnresolved; without it, as
    // onboardingIncomplete.
    snapshot.applyDisabledReason = settings.onboardingCompleted ? ApplyDisabledReason::currentDesktopUnresolved
                                                                : ApplyDisabledReason::onboardingIncomplete;
    snapshot.degradedMessage = configurationLoadFailureText(error);
    m_statusMenuController->currentSnapshot = snapshot;
    m_statusMenuController->updateStatus();
}

// Enabling always calls startCrashReporting. Disabling closes crash reporting only if it had
// started.
void AppDelegate::applyCrashReportingSetting(bool enabled)
{
    if (enabled) {
        m_crashReporting.startCrashReporting(true);
    } else if (m_crashReporting.crashReportingStarted()) {
        m_crashReporting.close();
    }
}

// m_terminating is set first, so every launch step and guard sees it when it resumes after this.
void AppDelegate::applicationWillTerminate()
{
    m_terminating = true;
    if (m_ruleScheduler) {
        m_ruleScheduler->cancelCurrentRun(RuleRunCancellationReason::appTerminating);
    }
    // The settings window's test runs end like rule runs.
    m_testRunsStopSource.request_stop();
    if (m_monitorEventsTask) {
        m_monitorEventsTask->cancel();
        // Kept aside only so that the process can wait for the loop to unwind before it exits.
        m_endingTasks.push_back(std::move(*m_monitorEventsTask));
        m_monitorEventsTask.reset();
    }
    if (m_spaceMonitor) {
        m_spaceMonitor->stop();
    }
    // Clearing the flag makes automationUnavailableReason report that automation is not running.
    m_monitorStarted = false;
    if (m_spaceInventoryCoordinator) {
        m_spaceInventoryCoordinator->stop();
    }
    if (m_leftoverDemoRestore && m_leftoverDemoRestore->isRunning()) {
        // Not cancelled: settings half put back are worse than a later exit.
        m_endingTasks.emplace_back([restoring = m_leftoverDemoRestore](std::stop_token) -> QCoro::Task<> {
            co_await restoring->finished();
        });
    }
    if (m_firstCaptureRetryTask) {
        m_firstCaptureRetryTask->cancel();
        m_endingTasks.push_back(std::move(*m_firstCaptureRetryTask));
        m_firstCaptureRetryTask.reset();
    }
    // "Varnulo terminated." is written by settleAfterTermination, once the runs cancelled above
    // have written their own last entries.
}

// True only when every ending task has stopped, the launch coroutine is done, no preview is
// counted, and the scheduler and coordinator report nothing in progress. A missing scheduler or
// coordinator counts as idle.
bool AppDelegate::workEndedForTermination() const
{
    const bool tasksEnded = std::none_of(m_endingTasks.cbegin(), m_endingTasks.cend(),
                                         [](const TaskHandle& task) { return task.isRunning(); });
    return tasksEnded && !m_launchTaskRunning && *m_testRunsInProgress == 0
           && (!m_ruleScheduler || m_ruleScheduler->runsInProgress() == 0)
           && (!m_spaceInventoryCoordinator || m_spaceInventoryCoordinator->refreshesInProgress() == 0);
}

void AppDelegate::logTermination()
{
    // std::exchange makes this a one-time call. The first call sets the flag and goes on; any
    // later call, from settled() or from the timeout path, returns here.
    if (std::exchange(m_terminationEntryHanded, true)) {
        return;
    }
    // The delegate is passed as a QPointer and the logger as a shared copy, so the logger stays
    // alive until the entry is handed over.
    detach([](QPointer<AppDelegate> self, std::shared_ptr<DiagnosticsLogger> logger) -> QCoro::Task<> {
        DiagnosticEvent event =
            DiagnosticEvent::now(DiagnosticLevel::info, DiagnosticCategory::app, QStringLiteral("Varnulo terminated."));
        // The last line of the run: an entry handed in later is dropped.
        co_await logger->logLast(std::move(event));
        if (self) {
            // This flag is set only after logLast completes, and settled() waits for it.
            self->m_terminationLogged = true;
        }
    }(this, m_diagnosticsLogger));
}

// Returns true when all work, the termination entry, child processes and pending process
// terminations settle within bound; otherwise returns false after forcing them. The bound is
// extended while a demo restore runs.
bool AppDelegate::settleAfterTermination(std::chrono::milliseconds bound)
{
    // Work posted by the cancellations (ending tasks resume on a later turn) runs before this marker.
    auto turnPassed = std::make_shared<bool>(false);
    postToNextTurn([turnPassed] { *turnPassed = true; });
    const auto settled = [this, turnPassed] {
        if (!*turnPassed) {
            return false;
        }
        // The entry is handed over only once work has ended, so it follows the last entries of the
        // runs cancelled in applicationWillTerminate.
        if (workEndedForTermination()) {
            logTermination();
        }
        // A group's escalation (SIGTERM, grace period, SIGKILL) runs to its end, also for members
        // that outlive the group's leader.
        return m_terminationLogged && workEndedForTermination()
               && (!m_platform.liveChildCount || m_platform.liveChildCount() == 0)
               && ProcessRunner::pendingTerminationCount() == 0;
    };
    // This nested loop lets coroutines and posted work keep running while the caller blocks here.
    // The timer checks every 20 ms.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QElapsedTimer elapsed;
    elapsed.start();
    const std::chrono::milliseconds restoreBound = OnboardingSpaceDemoRestoreOutcome::longestRestore();
    // What waits behind a restore (the launch's next step, the entries) gets a moment after it.
    constexpr std::chrono::milliseconds afterRestore{250};
    std::chrono::milliseconds deadline = bound;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        const std::chrono::milliseconds waited(elapsed.elapsed());
        // Each poll during a restore moves the deadline to 250 ms past the elapsed time. With a
        // bound of 2000 ms and a restore still running at 1900 ms, the deadline becomes 2150. It
        // keeps moving until the restore ends or restoreBound is reached.
        if (isRestoringDemoSettings() && waited < restoreBound) {
            deadline = std::max(deadline, waited + afterRestore);
        }
        if (settled() || waited >= deadline) {
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    // This is checked again after the loop because the loop may have quit on the deadline. The
    // check also hands over the entry if the work ended meanwhile.
    if (settled()) {
        return true;
    }
    // Out of time: the entry still goes last; the logger writes it before it is destroyed.
    logTermination();
    // Process terminations still pending at the deadline are forced.
    ProcessRunner::killPendingTerminations();
    return false;
}

} // namespace varnulo
