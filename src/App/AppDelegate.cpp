/*
 * Owns the application's long-lived services and wires them together at launch.
 * applicationDidFinishLaunching builds the inventory coordinator, rule scheduler, preview runners,
 * space monitor and status menu, then detaches runLaunchSequence. That sequence loads
 * configuration and settings, captures a first inventory, and starts the monitor only once a
 * capture yields a snapshot; until then startFirstCaptureRetry keeps capturing. Once the monitor
 * runs, monitorEventLoop turns its events into menu refreshes, diagnostic entries and scheduler
 * runs. Asynchronous work holds the delegate through a QPointer and checks it after awaiting
 * before using it again. applicationWillTerminate cancels and stops everything, and
 * settleAfterTermination waits for that to finish.
 */
#include "App/AppDelegate.h"

#include "App/StatusMenuController.h"
#include "Automation/ActionPipeline.h"
#include "Automation/CustomActionProcess.h"
#include "Automation/UserNotificationActionFailureNotifier.h"
#include "SpaceInventory/SpaceReconciler.h"
#include "Support/CancellableSleep.h"
#include "Support/Detach.h"
#include "Support/Error.h"
#include "Support/EventLoopPost.h"

#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace varnulo {

namespace {

// Seven days (7 × 86400 seconds); diagnostics older than this are pruned at launch.
constexpr qint64 diagnosticsRetentionSeconds = 604800;
// When the menu opens with no snapshot, or one older than this minute, a fresh capture is made.
constexpr qint64 staleSnapshotMilliseconds = 60000;

QMap<QString, QString> singleContext(const QString& key, const QString& value)
{
    QMap<QString, QString> context;
    context.insert(key, value);
    return context;
}

// Context for the monitor's refresh entry: the number of Spaces and displays in the snapshot.
QMap<QString, QString> countsContext(const SpaceInventorySnapshot& snapshot)
{
    return {{QStringLiteral("spaces"), QString::number(snapshot.spaces.size())},
            {QStringLiteral("displays"), QString::number(snapshot.displays.size())}};
}

} // namespace

// Static, so coroutines holding only a QPointer can call it; does nothing when the delegate is
// gone.
void AppDelegate::markLaunchFinished(const QPointer<AppDelegate>& self)
{
    if (self) {
        self->m_launchSequenceFinished = true;
    }
}

// The configuration file and its backup both live in configurationDirectory. The logger uses the
// system clock and the system time zone.
AppDelegate::AppDelegate(AppPlatform platform, QObject* parent)
    : QObject(parent)
    , m_platform(std::move(platform))
    , m_activationPolicyCoordinator(*m_platform.activationPolicy)
    , m_configurationStore(std::make_shared<ConfigurationStore>(
          m_platform.configurationDirectory + QLatin1Char('/') + ConfigurationStore::configurationFileName,
          m_platform.configurationDirectory + QLatin1Char('/') + ConfigurationStore::backupFileName))
    , m_userSettingsStore(std::make_shared<UserDefaultsSettingsStore>(m_platform.userDefaults))
    , m_diagnosticsLogger(std::make_shared<DiagnosticsLogger>(m_platform.logsDirectory, DiagnosticsLogger::systemClock(),
                                                              QTimeZone::systemTimeZone()))
    , m_crashReporting(*m_platform.information, *m_platform.crashReportingClient)
{
}

AppDelegate::~AppDelegate()
{
    m_firstCaptureRetryTask.reset();
    m_monitorEventsTask.reset();
}

// True when either of the two environment variables equals "1"; applicationDidFinishLaunching then
// returns before starting any service.
bool AppDelegate::isRunningForPreviews(const QProcessEnvironment& environment)
{
    return environment.value(QStringLiteral("XCODE_RUNNING_FOR_PREVIEWS")) == QStringLiteral("1")
           || environment.value(QStringLiteral("XCODE_RUNNING_FOR_PLAYGROUNDS")) == QStringLiteral("1");
}

// Falls back to "unknown" when the bundle information lacks the key or holds something other than
// a string.
QString AppDelegate::shortVersionString() const
{
    const std::optional<QVariant> value = m_platform.information->value(QStringLiteral("CFBundleShortVersionString"));
    if (value && value->typeId() == QMetaType::QString) {
        return value->toString();
    }
    return QStringLiteral("unknown");
}

// The logger is copied into the coroutine frame, so it stays alive for the await even if the
// delegate is destroyed meanwhile.
QCoro::Task<> AppDelegate::log(DiagnosticLevel level, DiagnosticCategory category, QString message,
                               QMap<QString, QString> context)
{
    std::shared_ptr<DiagnosticsLogging> logger = m_diagnosticsLogger;
    DiagnosticEvent event = DiagnosticEvent::now(level, category, std::move(message), std::move(context));
    co_await logger->log(std::move(event));
}

// Static and given its store and logger by value, so it never touches the delegate. A load that
// throws becomes an error entry carrying the exception's description, plus an empty result;
// callers only need to test for nullopt.
QCoro::Task<std::optional<AppConfiguration>> AppDelegate::loadConfigurationOrLog(
    std::shared_ptr<ConfigurationStore> store, std::shared_ptr<DiagnosticsLogging> logger, QString failureMessage)
{
    std::optional<AppConfiguration> configuration;
    std::optional<QString> error;
    try {
        configuration = co_await store->loadConfiguration();
    } catch (...) {
        error = describeCurrentException();
    }
    // The entry is logged after the try block because co_await may not appear inside a catch
    // handler.
    if (error) {
        DiagnosticEvent event = DiagnosticEvent::now(DiagnosticLevel::error, DiagnosticCategory::storage,
                                                     std::move(failureMessage), singleContext(QStringLiteral("error"), *error));
        co_await logger->log(std::move(event));
    }
    co_return configuration;
}

// Crash reporting and the accessory policy are set synchronously, before any service exists. The
// services are kept as members, and each status-menu callback captures only weak handles, so a
// click after the delegate or a service is gone does nothing.
void AppDelegate::applicationDidFinishLaunching(const QProcessEnvironment& environment)
{
    if (isRunningForPreviews(environment)) {
        return;
    }
    m_crashReporting.startCrashReporting(m_userSettingsStore->loadSettings().crashReportingEnabled);
    m_activationPolicyCoordinator.applyPolicy(ActivationPolicy::accessory);

    // The inventory service is null when the platform provides no factory; the coordinator is
    // built either way.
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
    // The desktop preview gets an ActionPipeline of its own instead of sharing the scheduler's.
    auto desktopPreview = std::make_shared<DesktopActionPreviewRunner>(
        m_diagnosticsLogger, std::make_shared<ActionPipeline>(m_platform.toolPaths, m_platform.expandTilde));
    auto monitor = std::make_shared<SpaceMonitor>(coordinator, m_diagnosticsLogger, ActiveDesktopResolver{},
                                                  m_platform.makeActiveSpaceNotifications(),
                                                  m_platform.makeScreenParameterNotifications());

    m_spaceInventoryCoordinator = coordinator;
    m_ruleScheduler = scheduler;
    m_customActionPreviewRunner = customPreview;
    m_desktopActionPreviewRunner = desktopPreview;
    m_spaceMonitor = monitor;

    const QPointer<AppDelegate> weakSelf(this);
    const std::weak_ptr<SpaceInventoryCoordinator> weakCoordinator = coordinator;
    const std::weak_ptr<SpaceMonitor> weakMonitor = monitor;
    m_statusMenuController = std::make_unique<StatusMenuController>(
        m_platform.makeStatusItem(), m_platform.symbolImages,
        [weakCoordinator] {
            if (auto strong = weakCoordinator.lock()) {
                strong->requestRefresh(InventoryRefreshReason::manualRefresh);
            }
        },
        [weakSelf, weakMonitor] {
            // The work is wrapped in a coroutine that takes copies of the weak handles as
            // parameters. The lambda's own captures end when the call returns, while the detached
            // task runs on.
            detach([](QPointer<AppDelegate> self, std::weak_ptr<SpaceMonitor> monitor) -> QCoro::Task<> {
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

    // Detached: this returns at once, and the launch sequence continues on later turns.
    detach(runLaunchSequence());
}

// The local shared_ptr copies keep the services alive, but the delegate may be destroyed while
// suspended, so self is checked after every await. Every path that still has a delegate ends in
// markLaunchFinished.
QCoro::Task<> AppDelegate::runLaunchSequence()
{
    QPointer<AppDelegate> self(this);
    // The launch task keeps the machinery it drives alive until it ends.
    auto logger = m_diagnosticsLogger;
    auto configurationStore = m_configurationStore;
    auto settingsStore = m_userSettingsStore;
    auto scheduler = m_ruleScheduler;
    auto coordinator = m_spaceInventoryCoordinator;
    auto monitor = m_spaceMonitor;
    const QString version = shortVersionString();

    // Old entries are pruned before anything new is logged.
    co_await logger->prune(QDateTime::currentDateTimeUtc().addSecs(-diagnosticsRetentionSeconds));
    if (!self) {
        co_return;
    }
    co_await log(DiagnosticLevel::info, DiagnosticCategory::app, QStringLiteral("Varnulo launched."),
                 singleContext(QStringLiteral("version"), version));

    std::optional<AppConfiguration> configuration =
        co_await loadConfigurationOrLog(configurationStore, logger, QStringLiteral("Failed to load configuration."));
    if (!self) {
        co_return;
    }
    // Without a configuration nothing else starts: launch is marked finished with no refresh and
    // no monitor.
    if (!configuration) {
        markLaunchFinished(self);
        co_return;
    }

    // Unusable configuration files were moved aside rather than overwritten; say where they went.
    for (const QString& path : configurationStore->takeSetAsideFiles()) {
        if (!self) {
            co_return;
        }
        // The delegate is used through self because this await can outlive it; the check at the
        // top of each round guards it.
        co_await self->log(DiagnosticLevel::error, DiagnosticCategory::storage,
                           QStringLiteral("Unreadable configuration file set aside."), singleContext(QStringLiteral("path"), path));
    }
    if (!self) {
        co_return;
    }

    // Settings are read again here, and applyCrashReportingSetting may close the reporter that
    // applicationDidFinishLaunching started.
    const UserSettings settings = settingsStore->loadSettings();
    applyCrashReportingSetting(settings.crashReportingEnabled);
    if (scheduler) {
        scheduler->setPaused(settings.automationPaused);
    }
    // The first menu update comes before any capture of this launch, so it shows whatever snapshot
    // the coordinator already has.
    updateStatusMenu(*configuration, settings);
    if (coordinator) {
        coordinator->startPeriodicRefresh();
        // requestRefresh is not awaited; the result launch inspects comes from the awaited refresh
        // further down.
        coordinator->requestRefresh(InventoryRefreshReason::appLaunch);
    }

    // If onboarding is not done, or there is no coordinator, launch shows onboarding and stops
    // here; completeOnboarding starts the monitor later.
    if (!settings.onboardingCompleted || !coordinator) {
        showOnboardingWindow();
        markLaunchFinished(self);
        co_return;
    }

    const SpaceInventoryCaptureResult result = co_await coordinator->refresh(InventoryRefreshReason::appLaunch);
    if (!self) {
        co_return;
    }
    recordInventoryCaptureResult(result);
    // Reloaded after the capture, since the coordinator shares the configuration store and the
    // configuration may have changed.
    configuration =
        co_await loadConfigurationOrLog(configurationStore, logger, QStringLiteral("Failed to load configuration."));
    if (!self) {
        co_return;
    }
    if (!configuration) {
        markLaunchFinished(self);
        co_return;
    }
    updateStatusMenu(*configuration, std::nullopt);
    // Starts the monitor only if this capture produced a snapshot.
    startSpaceMonitorIfNeeded(monitor, scheduler, result);
    if (!m_monitorStarted) {
        // The window manager may not be up yet: keep capturing until a capture gives a snapshot.
        startFirstCaptureRetry();
    }
    markLaunchFinished(self);
}

// Enabling always calls startCrashReporting; disabling closes the reporter only if it was started.
void AppDelegate::applyCrashReportingSetting(bool enabled)
{
    if (enabled) {
        m_crashReporting.startCrashReporting(true);
    } else if (m_crashReporting.crashReportingStarted()) {
        m_crashReporting.close();
    }
}

// Order: cancel the current rule run, cancel the monitor's event loop and stop the monitor, stop
// the coordinator, then cancel the first-capture retry. Cancelled task handles move to
// m_endingTasks so that settleAfterTermination can wait for them to unwind.
void AppDelegate::applicationWillTerminate()
{
    if (m_ruleScheduler) {
        m_ruleScheduler->cancelCurrentRun(RuleRunCancellationReason::appTerminating);
    }
    if (m_monitorEventsTask) {
        m_monitorEventsTask->cancel();
        // Kept aside only so that the process can wait for the loop to unwind before it exits.
        m_endingTasks.push_back(std::move(*m_monitorEventsTask));
        m_monitorEventsTask.reset();
    }
    if (m_spaceMonitor) {
        m_spaceMonitor->stop();
    }
    m_monitorStarted = false;
    if (m_spaceInventoryCoordinator) {
        m_spaceInventoryCoordinator->stop();
    }
    if (m_firstCaptureRetryTask) {
        m_firstCaptureRetryTask->cancel();
        m_endingTasks.push_back(std::move(*m_firstCaptureRetryTask));
        m_firstCaptureRetryTask.reset();
    }
    // The delegate is passed in as a QPointer, so m_terminationLogged is set only if the delegate
    // still exists once the entry is written.
    detach([](QPointer<AppDelegate> self, std::shared_ptr<DiagnosticsLogger> logger) -> QCoro::Task<> {
        // A task of its own: it logs after the entries that the cancellations above have posted.
        co_await nextTurn();
        DiagnosticEvent event =
            DiagnosticEvent::now(DiagnosticLevel::info, DiagnosticCategory::app, QStringLiteral("Varnulo terminated."));
        co_await logger->log(std::move(event));
        if (self) {
            self->m_terminationLogged = true;
        }
    }(this, m_diagnosticsLogger));
}

// Runs a nested event loop, polling every 20 ms, until four things hold: the marker turn has
// passed, no ending task is still running, termination has been logged, and the platform reports
// no live children (or gives no way to count them). bound caps the wait, and the return value says
// whether everything settled.
bool AppDelegate::settleAfterTermination(std::chrono::milliseconds bound)
{
    // Work posted by the cancellations (ending tasks resume on a later turn) runs before this marker.
    auto turnPassed = std::make_shared<bool>(false);
    postToNextTurn([turnPassed] { *turnPassed = true; });
    const auto settled = [this, turnPassed] {
        const bool tasksEnded = std::none_of(m_endingTasks.cbegin(), m_endingTasks.cend(),
                                             [](const TaskHandle& task) { return task.isRunning(); });
        return *turnPassed && tasksEnded && m_terminationLogged
               && (!m_platform.liveChildCount || m_platform.liveChildCount() == 0);
    };
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (settled()) {
            loop.quit();
        }
    });
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    // Checked once more after the loop, because the bound timer may end it before a poll sees the
    // final state.
    return settled();
}

// routeSettingsRequest runs in a detached coroutine that holds a QPointer, so it does nothing if
// the delegate is gone.
void AppDelegate::preferencesMenuItemClicked()
{
    detach([](QPointer<AppDelegate> self) -> QCoro::Task<> {
        if (self) {
            co_await self->routeSettingsRequest();
        }
    }(this));
}

// ---- Event loop and status ----

void AppDelegate::startSpaceMonitorIfNeeded(std::shared_ptr<SpaceMonitor> monitor,
                                            std::shared_ptr<RuleScheduler> scheduler,
                                            const SpaceInventoryCaptureResult& result)
{
    // Starts nothing without a snapshot or either service, or when the monitor already runs.
    // Starting also drops the first-capture retry handle.
    if (!result.snapshot() || m_monitorStarted || !monitor || !scheduler) {
        return;
    }
    startMonitorEventLoop(monitor, scheduler);
    monitor->start();
    m_monitorStarted = true;
    m_firstCaptureRetryTask.reset();
}

// Asks any previous loop to stop before replacing it. The new loop holds the monitor strongly, the
// scheduler weakly, and the delegate through a QPointer.
void AppDelegate::startMonitorEventLoop(std::shared_ptr<SpaceMonitor> monitor, std::shared_ptr<RuleScheduler> scheduler)
{
    if (m_monitorEventsTask) {
        m_monitorEventsTask->cancel();
    }
    QPointer<AppDelegate> self(this);
    std::weak_ptr<RuleScheduler> weakScheduler = scheduler;
    std::shared_ptr<DiagnosticsLogging> diagnostics = m_diagnosticsLogger;
    m_monitorEventsTask.emplace([self, monitor, weakScheduler, diagnostics](std::stop_token token) {
        return monitorEventLoop(self, monitor, weakScheduler, diagnostics, token);
    });
}

QCoro::Task<> AppDelegate::monitorEventLoop(QPointer<AppDelegate> self, std::shared_ptr<SpaceMonitor> monitor,
                                            std::weak_ptr<RuleScheduler> weakScheduler,
                                            std::shared_ptr<DiagnosticsLogging> diagnostics, std::stop_token token)
{
    // The loop ends when stop is requested, when the event stream yields nothing, or when the
    // delegate or the scheduler is gone.
    while (!token.stop_requested()) {
        std::optional<SpaceMonitorEvent> event = co_await monitor->events().next(token);
        if (!event) {
            co_return;
        }
        if (!self || weakScheduler.expired()) {
            co_return;
        }
        switch (event->kind) {
        case SpaceMonitorEvent::Kind::inventoryRefreshed: {
            // Clears any recorded capture failure, so updateStatusMenu uses the coordinator's
            // latest snapshot again.
            self->m_latestInventoryFailureMessage.reset();
            co_await self->refreshMenuStatus();
            // Not checked: an inventoryRefreshed event is expected to carry a snapshot, just as
            // the two kinds below are expected to carry a target and a snapshot.
            QMap<QString, QString> context = countsContext(*event->snapshot);
            DiagnosticEvent entry;
            entry.timestamp = QDateTime::currentDateTimeUtc();
            entry.level = DiagnosticLevel::info;
            entry.category = DiagnosticCategory::monitor;
            entry.message = QStringLiteral("Inventory refreshed from monitor.");
            entry.context = context;
            co_await diagnostics->log(std::move(entry));
            break;
        }
        case SpaceMonitorEvent::Kind::activeDesktopChanged: {
            self->m_latestInventoryFailureMessage.reset();
            co_await self->refreshMenuStatus();
            // After the menu refresh the scheduler is locked again and the token rechecked, since
            // either may have changed during the await. Automatic runs are only scheduled, not
            // awaited.
            if (auto scheduler = weakScheduler.lock(); scheduler && !token.stop_requested()) {
                scheduler->scheduleAutomaticRun(*event->target, *event->snapshot);
            }
            break;
        }
        case SpaceMonitorEvent::Kind::manualApplyRequested: {
            self->m_latestInventoryFailureMessage.reset();
            co_await self->refreshMenuStatus();
            if (auto scheduler = weakScheduler.lock(); scheduler && !token.stop_requested()) {
                // The manual apply is awaited with the loop's token, so the loop reads no further
                // event until the apply returns.
                co_await scheduler->applyManually(*event->target, *event->snapshot, token);
            }
            break;
        }
        case SpaceMonitorEvent::Kind::skipped: {
            DiagnosticEvent entry;
            entry.timestamp = QDateTime::currentDateTimeUtc();
            entry.level = DiagnosticLevel::warning;
            entry.category = DiagnosticCategory::monitor;
            entry.message = QStringLiteral("Space monitor skipped.");
            // A skipped event without details is reported with a default-constructed skip.
            entry.context = singleContext(QStringLiteral("skip"), skipText(event->skip.value_or(SpaceMonitorSkip{})));
            co_await diagnostics->log(std::move(entry));
            break;
        }
        }
    }
}

QString AppDelegate::skipText(const SpaceMonitorSkip& skip)
{
    switch (skip.kind) {
    case SpaceMonitorSkip::Kind::unresolvedActiveDesktop:
        return QStringLiteral("unresolvedActiveDesktop");
    case SpaceMonitorSkip::Kind::unsupportedSpaceKind:
        return QStringLiteral("unsupportedSpaceKind");
    case SpaceMonitorSkip::Kind::noChangeDetected:
        return QStringLiteral("noChangeDetected");
    case SpaceMonitorSkip::Kind::inventoryFailed:
        // The failure summary is embedded in quotes; for example, a summary of timeout gives
        // inventoryFailed("timeout").
        return QStringLiteral("inventoryFailed(\"") + skip.inventoryFailureSummary + QStringLiteral("\")");
    }
    return QString();
}

QString AppDelegate::automationNotRunningMessage(const QString& failure)
{
    return QStringLiteral("Automation is not running: ") + failure;
}

// The failure summary is kept only while the latest capture gave no snapshot, and updateStatusMenu
// withholds the inventory for as long as it is kept.
void AppDelegate::recordInventoryCaptureResult(const SpaceInventoryCaptureResult& result)
{
    if (result.snapshot()) {
        m_latestInventoryFailureMessage.reset();
    } else {
        m_latestInventoryFailureMessage = result.summaryMessage();
    }
}

// While a capture failure is recorded, the menu gets no inventory at all. The disabled reason is
// chosen in order: onboarding incomplete, then a missing or degraded inventory, then an unresolved
// current desktop. For example, completed onboarding with a good inventory but no matching desktop
// gives currentDesktopUnresolved.
void AppDelegate::updateStatusMenu(const AppConfiguration& configuration, std::optional<UserSettings> givenSettings)
{
    std::optional<SpaceInventorySnapshot> inventory;
    if (!m_latestInventoryFailureMessage && m_spaceInventoryCoordinator) {
        inventory = m_spaceInventoryCoordinator->latestInventorySnapshot();
    }
    const UserSettings settings = givenSettings ? *givenSettings : m_userSettingsStore->loadSettings();
    if (!m_statusMenuController) {
        return;
    }
    const auto summary = StatusMenuController::activeDesktopSummary(configuration.desktops, inventory);
    const std::optional<QString> degraded = StatusMenuController::degradedMessage(inventory);
    std::optional<ApplyDisabledReason> reason;
    if (!settings.onboardingCompleted) {
        reason = ApplyDisabledReason::onboardingIncomplete;
    } else if (degraded || !inventory) {
        reason = ApplyDisabledReason::inventoryUnavailable;
    } else if (!summary) {
        reason = ApplyDisabledReason::currentDesktopUnresolved;
    }
    MenuBarStatusSnapshot snapshot;
    snapshot.displayMode = settings.menuBarDisplayMode;
    snapshot.onboardingCompleted = settings.onboardingCompleted;
    snapshot.automationPaused = settings.automationPaused;
    if (summary) {
        snapshot.activeDesktopNumber = summary->number;
        snapshot.activeDesktopName = summary->name;
    }
    snapshot.canApplyCurrentDesktop = !reason.has_value();
    snapshot.applyDisabledReason = reason;
    snapshot.degradedMessage = degraded;
    if (settings.onboardingCompleted && !m_monitorStarted && m_latestInventoryFailureMessage) {
        // Say why nothing runs on its own while the loop waits for a first good capture.
        snapshot.degradedMessage = automationNotRunningMessage(*m_latestInventoryFailureMessage);
    }
    m_statusMenuController->currentSnapshot = snapshot;
    m_statusMenuController->updateStatus();
}

// Reloads the configuration, logging any failure, and updates the menu with freshly loaded
// settings. Nothing is updated if the load fails or the delegate is gone.
QCoro::Task<> AppDelegate::refreshMenuStatus()
{
    QPointer<AppDelegate> self(this);
    const std::optional<AppConfiguration> configuration = co_await loadConfigurationOrLog(
        m_configurationStore, m_diagnosticsLogger, QStringLiteral("Failed to refresh menu status."));
    if (self && configuration) {
        self->updateStatusMenu(*configuration, std::nullopt);
    }
}

void AppDelegate::startFirstCaptureRetry()
{
    // Does nothing once the monitor runs or while a retry is still running; a finished retry
    // handle is replaced.
    if (m_monitorStarted || (m_firstCaptureRetryTask && m_firstCaptureRetryTask->isRunning())) {
        return;
    }
    QPointer<AppDelegate> self(this);
    const auto first = m_platform.firstCaptureRetryDelay;
    const auto maximum = m_platform.maximumCaptureRetryDelay;
    m_firstCaptureRetryTask.emplace(
        [self, first, maximum](std::stop_token token) { return firstCaptureRetry(self, first, maximum, token); });
}

// The sleep comes first, so no capture follows straight after the failed launch capture. After
// each capture without a snapshot the delay doubles up to maximum; for example, a first delay of 1
// s gives waits of 1, 2, 4 and 8 s until the cap. Each await is followed by checks of the token,
// the delegate and m_monitorStarted, since a menu opening or onboarding may have started the
// monitor meanwhile.
QCoro::Task<> AppDelegate::firstCaptureRetry(QPointer<AppDelegate> self, std::chrono::milliseconds delay,
                                             std::chrono::milliseconds maximum, std::stop_token token)
{
    while (true) {
        if (co_await sleepFor(delay, token) == SleepOutcome::cancelled || !self || self->m_monitorStarted) {
            co_return;
        }
        auto coordinator = self->m_spaceInventoryCoordinator;
        if (!coordinator) {
            co_return;
        }
        const SpaceInventoryCaptureResult result = co_await coordinator->refresh(InventoryRefreshReason::appLaunch);
        if (!self || token.stop_requested() || self->m_monitorStarted) {
            co_return;
        }
        self->recordInventoryCaptureResult(result);
        co_await self->refreshMenuStatus();
        if (!self || token.stop_requested()) {
            co_return;
        }
        if (result.snapshot()) {
            self->startSpaceMonitorIfNeeded(self->m_spaceMonitor, self->m_ruleScheduler, result);
            // A second refresh after the monitor has started, so the menu drops the
            // automation-not-running message.
            co_await self->refreshMenuStatus();
            co_return;
        }
        delay = std::min(delay * 2, maximum);
    }
}

// ---- Commands ----

void AppDelegate::refreshInventoryFromMenu()
{
    if (m_spaceInventoryCoordinator) {
        m_spaceInventoryCoordinator->requestRefresh(InventoryRefreshReason::manualRefresh);
    }
}

QCoro::Task<> AppDelegate::applyCurrentDesktopFromMenu()
{
    std::shared_ptr<SpaceMonitor> monitor = m_spaceMonitor;
    if (monitor) {
        co_await monitor->requestManualApply();
    }
}

// The flipped flag is saved and then read back, and the stored value drives both the scheduler and
// the log entry, so both match what the store holds.
QCoro::Task<> AppDelegate::toggleAutomationPaused()
{
    QPointer<AppDelegate> self(this);
    UserSettings settings = m_userSettingsStore->loadSettings();
    settings.automationPaused = !settings.automationPaused;
    m_userSettingsStore->saveSettings(settings);
    const UserSettings saved = m_userSettingsStore->loadSettings();
    if (m_ruleScheduler) {
        m_ruleScheduler->setPaused(saved.automationPaused);
    }
    co_await refreshMenuStatus();
    if (!self) {
        co_return;
    }
    co_await log(DiagnosticLevel::info, DiagnosticCategory::app,
                 saved.automationPaused ? QStringLiteral("Automation paused.") : QStringLiteral("Automation resumed."));
}

// Onboarding is shown when the configuration cannot load or onboarding is incomplete; otherwise
// the settings window is shown.
QCoro::Task<> AppDelegate::routeSettingsRequest()
{
    QPointer<AppDelegate> self(this);
    const std::optional<AppConfiguration> configuration = co_await loadConfigurationOrLog(
        m_configurationStore, m_diagnosticsLogger, QStringLiteral("Failed to route settings request."));
    if (!self) {
        co_return;
    }
    if (!configuration) {
        showOnboardingWindow();
        co_return;
    }
    if (m_userSettingsStore->loadSettings().onboardingCompleted) {
        showSettingsWindow(std::nullopt);
    } else {
        showOnboardingWindow();
    }
}

QCoro::Task<> AppDelegate::refreshStatusOnMenuOpen()
{
    QPointer<AppDelegate> self(this);
    co_await refreshMenuStatus();
    if (!self) {
        co_return;
    }
    auto coordinator = m_spaceInventoryCoordinator;
    if (!coordinator) {
        co_return;
    }
    const std::optional<SpaceInventorySnapshot> latest = coordinator->latestInventorySnapshot();
    // A snapshot counts as stale when it is missing or more than a minute old; for example, one
    // captured 90 s ago is refreshed, while one captured 30 s ago is kept.
    const bool stale = !latest || latest->capturedAt.msecsTo(QDateTime::currentDateTimeUtc()) > staleSnapshotMilliseconds;
    if (!stale) {
        co_return;
    }
    const SpaceInventoryCaptureResult result = co_await coordinator->refresh(InventoryRefreshReason::manualRefresh);
    if (!self) {
        co_return;
    }
    recordInventoryCaptureResult(result);
    // A menu opening starts the monitor only after onboarding is complete.
    if (m_userSettingsStore->loadSettings().onboardingCompleted) {
        startSpaceMonitorIfNeeded(m_spaceMonitor, m_ruleScheduler, result);
    }
    co_await refreshMenuStatus();
}

// ---- Windows ----

std::unique_ptr<PlaceholderWindow> AppDelegate::makePlaceholderWindow(const QString& title, QSize size, const QString& text,
                                                                      ActivationPolicyCoordinator::Request request)
{
    // Showing the window begins its activation request and closing it ends that request, so the
    // application is regular while the window is open. The QPointer makes a callback that arrives
    // after destruction do nothing.
    auto window = std::make_unique<PlaceholderWindow>(title, size, text);
    QPointer<AppDelegate> self(this);
    window->didShow = [self, request] {
        if (self) {
            self->m_activationPolicyCoordinator.begin(request);
        }
    };
    window->didClose = [self, request] {
        if (self) {
            self->m_activationPolicyCoordinator.end(request);
        }
    };
    return window;
}

void AppDelegate::showSettingsWindow(std::optional<SettingsPane> pane)
{
    // No window is created without an inventory coordinator, which only a non-preview launch
    // builds.
    if (!m_spaceInventoryCoordinator) {
        return;
    }
    // Created once and reused; each showing asks the coordinator for a settingsOpened refresh.
    if (!m_settingsWindow) {
        m_settingsWindow = makePlaceholderWindow(QStringLiteral("Varnulo Settings"), QSize(900, 620),
                                                 QStringLiteral("The settings window is not part of this build yet."),
                                                 ActivationPolicyCoordinator::Request::settingsWindow);
        QPointer<AppDelegate> self(this);
        m_settingsWindow->afterDidShow = [self] {
            if (self && self->m_spaceInventoryCoordinator) {
                self->m_spaceInventoryCoordinator->requestRefresh(InventoryRefreshReason::settingsOpened);
            }
        };
    }
    // With no pane given, the previously selected pane stays.
    if (pane) {
        m_selectedSettingsPane = *pane;
    }
    m_settingsWindow->showWindow();
}

void AppDelegate::showOnboardingWindow()
{
    if (!m_spaceInventoryCoordinator) {
        return;
    }
    if (!m_onboardingWindow) {
        m_onboardingWindow = makePlaceholderWindow(QStringLiteral("Welcome to Varnulo"), QSize(860, 700),
                                                   QStringLiteral("The onboarding window is not part of this build yet."),
                                                   ActivationPolicyCoordinator::Request::onboardingWindow);
    }
    m_onboardingWindow->showWindow();
}

void AppDelegate::showDiagnosticsWindow()
{
    // Created lazily, once; opening a URL does nothing when the platform provides no opener.
    if (!m_diagnosticsWindowController) {
        std::shared_ptr<UrlOpening> opener = m_platform.urlOpener;
        m_diagnosticsWindowController = std::make_unique<DiagnosticsWindowController>(
            m_diagnosticsLogger, [opener](const QUrl& url) {
                if (opener) {
                    opener->openUrl(url);
                }
            });
    }
    m_diagnosticsWindowController->showWindow();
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
    // With all three services present, this captures once and then starts either the monitor or
    // the retry, as launch does.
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
    // The settings window opens on the spaces pane, and onboarding is closed afterwards.
    showSettingsWindow(SettingsPane::spaces);
    if (m_onboardingWindow) {
        m_onboardingWindow->close();
    }
}

// ---- Handlers of the settings window ----

QCoro::Task<> AppDelegate::applyCurrentDesktopFromSettings()
{
    std::shared_ptr<SpaceMonitor> monitor = m_spaceMonitor;
    if (monitor) {
        co_await monitor->requestManualApply();
    }
}

// The result of an action that was never run, returned when no preview runner exists.
ActionResult AppDelegate::unavailableCustomActionPreviewResult(const CustomActionConfiguration& action)
{
    return customActionResultWithoutRun(action, ActionStatus::unavailable,
                                        QStringLiteral("Custom action preview is unavailable."));
}

QCoro::Task<ActionResult> AppDelegate::runCustomActionPreview(DesktopConfiguration desktop,
                                                              CustomActionConfiguration action)
{
    std::shared_ptr<CustomActionPreviewRunner> runner = m_customActionPreviewRunner;
    if (!runner) {
        co_return unavailableCustomActionPreviewResult(action);
    }
    co_return co_await runner->runPreview(std::move(desktop), std::move(action));
}

QCoro::Task<QList<ActionResult>> AppDelegate::runDesktopPreview(DesktopConfiguration desktop)
{
    std::shared_ptr<DesktopActionPreviewRunner> runner = m_desktopActionPreviewRunner;
    if (!runner) {
        // Without a runner the result is an empty list.
        co_return QList<ActionResult>{};
    }
    co_return co_await runner->runPreview(std::move(desktop));
}

void AppDelegate::handleConfigurationChange(const AppConfiguration& configuration)
{
    updateStatusMenu(configuration, std::nullopt);
}

// Crash reporting follows the change at once. The menu update waits, in a detached task, for a
// configuration load, and then uses the given settings instead of reloading them.
void AppDelegate::handleUserSettingsChange(const UserSettings& settings)
{
    applyCrashReportingSetting(settings.crashReportingEnabled);
    detach([](QPointer<AppDelegate> self, UserSettings settings) -> QCoro::Task<> {
        if (!self) {
            co_return;
        }
        const std::optional<AppConfiguration> configuration = co_await loadConfigurationOrLog(
            self->m_configurationStore, self->m_diagnosticsLogger, QStringLiteral("Failed to refresh menu status."));
        if (self && configuration) {
            self->updateStatusMenu(*configuration, settings);
        }
    }(this, settings));
}

} // namespace varnulo
