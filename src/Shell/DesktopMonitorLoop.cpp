/*
 * Drives the path from the Space monitor's events to the rule scheduler, and builds the status
 * menu's snapshot from the latest capture's outcome. Until a capture gives a snapshot,
 * firstCaptureRetry captures again with doubling waits; the first snapshot starts the event loop
 * and then the monitor, once. The event loop is a coroutine that takes one event at a time,
 * refreshes the menu status, and then schedules an automatic run, applies manually, cancels the
 * current run or logs. The coroutines hold this object through a QPointer and the scheduler
 * weakly, and return when either is gone or the stop token fires. stop cancels both tasks, stops
 * the monitor and keeps the tasks until workEnded reports them done.
 */
#include "Shell/DesktopMonitorLoop.h"

#include "Support/CancellableSleep.h"

#include <algorithm>

namespace varnulo {

namespace {

// Context for the refresh log entry: the snapshot's numbers of spaces and of displays, as decimal
// text.
QMap<QString, QString> countsContext(const SpaceInventorySnapshot& snapshot)
{
    return {{QStringLiteral("spaces"), QString::number(snapshot.spaces.size())},
            {QStringLiteral("displays"), QString::number(snapshot.displays.size())}};
}

} // namespace

DesktopMonitorLoop::DesktopMonitorLoop(const AutomationMachinery& machinery, ShellStores stores,
                                       std::chrono::milliseconds firstCaptureRetryDelay,
                                       std::chrono::milliseconds maximumCaptureRetryDelay)
    : m_machinery(machinery)
    , m_stores(std::move(stores))
    , m_firstCaptureRetryDelay(firstCaptureRetryDelay)
    , m_maximumCaptureRetryDelay(maximumCaptureRetryDelay)
{
}

DesktopMonitorLoop::~DesktopMonitorLoop()
{
    m_firstCaptureRetryTask.reset();
    m_monitorEventsTask.reset();
}

void DesktopMonitorLoop::setStatusMenu(std::unique_ptr<StatusMenuController> controller)
{
    m_statusMenuController = std::move(controller);
}

void DesktopMonitorLoop::startSpaceMonitorIfNeeded(std::shared_ptr<SpaceMonitor> monitor,
                                                   std::shared_ptr<RuleScheduler> scheduler,
                                                   const SpaceInventoryCaptureResult& result)
{
    // After termination nothing starts again, also for a capture that was under way then.
    if (!result.snapshot() || m_monitorStarted || m_stopped || !monitor || !scheduler) {
        return;
    }
    startMonitorEventLoop(monitor, scheduler);
    monitor->start();
    m_monitorStarted = true;
    // Once the monitor runs, the retry has nothing left to do, so its handle is dropped.
    m_firstCaptureRetryTask.reset();
}

void DesktopMonitorLoop::startMonitorEventLoop(std::shared_ptr<SpaceMonitor> monitor,
                                               std::shared_ptr<RuleScheduler> scheduler)
{
    // An earlier loop is cancelled before the new handle replaces it, so two loops never take
    // events from the same monitor.
    if (m_monitorEventsTask) {
        m_monitorEventsTask->cancel();
    }
    // The coroutine may outlive this object, so it holds a QPointer to it, the scheduler weakly,
    // and its own shared copies of the monitor and the logger.
    QPointer<DesktopMonitorLoop> self(this);
    std::weak_ptr<RuleScheduler> weakScheduler = scheduler;
    std::shared_ptr<DiagnosticsLogging> diagnostics = m_stores.logger();
    m_monitorEventsTask.emplace([self, monitor, weakScheduler, diagnostics](std::stop_token token) {
        return monitorEventLoop(self, monitor, weakScheduler, diagnostics, token);
    });
}

QCoro::Task<> DesktopMonitorLoop::monitorEventLoop(QPointer<DesktopMonitorLoop> self, std::shared_ptr<SpaceMonitor> monitor,
                                                   std::weak_ptr<RuleScheduler> weakScheduler,
                                                   std::shared_ptr<DiagnosticsLogging> diagnostics, std::stop_token token)
{
    while (!token.stop_requested()) {
        // An empty result from the event stream ends the loop for good.
        std::optional<SpaceMonitorEvent> event = co_await monitor->events().next(token);
        if (!event) {
            co_return;
        }
        // Checked after each await, since the object or the scheduler may have gone while the loop
        // waited.
        if (!self || weakScheduler.expired()) {
            co_return;
        }
        switch (event->kind) {
        case SpaceMonitorEvent::Kind::inventoryRefreshed: {
            // Each handled kind except skipped clears the stored capture failure before
            // refreshing, so the status no longer says automation is not running.
            self->m_latestInventoryFailureMessage.reset();
            co_await self->refreshMenuStatus();
            DiagnosticEvent entry = DiagnosticEvent::now(DiagnosticLevel::info, DiagnosticCategory::monitor,
                                                         QStringLiteral("Inventory refreshed from monitor."),
                                                         countsContext(*event->snapshot));
            co_await diagnostics->log(std::move(entry));
            break;
        }
        case SpaceMonitorEvent::Kind::activeDesktopChanged: {
            self->m_latestInventoryFailureMessage.reset();
            co_await self->refreshMenuStatus();
            // The token is checked again because refreshMenuStatus awaited; the run is only
            // scheduled, not awaited, so the loop moves on to the next event, and value() throws
            // if the event lacks its change count.
            if (auto scheduler = weakScheduler.lock(); scheduler && !token.stop_requested()) {
                scheduler->scheduleAutomaticRun(*event->target, *event->snapshot, event->changesSeenBeforeCapture.value());
            }
            break;
        }
        case SpaceMonitorEvent::Kind::manualApplyRequested: {
            self->m_latestInventoryFailureMessage.reset();
            co_await self->refreshMenuStatus();
            if (auto scheduler = weakScheduler.lock(); scheduler && !token.stop_requested()) {
                // A manual apply is awaited with the loop's token, so no further event is taken
                // until it finishes.
                co_await scheduler->applyManually(*event->target, *event->snapshot, token);
            }
            break;
        }
        case SpaceMonitorEvent::Kind::skipped: {
            // A switch the monitor could not read still leaves the pending run's desktop behind.
            const bool unreadSwitch = event->reason == InventoryRefreshReason::activeSpaceChanged && event->skip
                                      && event->skip->kind == SpaceMonitorSkip::Kind::inventoryFailed;
            if (auto scheduler = weakScheduler.lock(); scheduler && unreadSwitch && !token.stop_requested()) {
                scheduler->cancelCurrentRun(RuleRunCancellationReason::newerDesktopBecameActive);
            }
            // An event without a skip is described from a default SpaceMonitorSkip.
            const QString skip = skipText(event->skip.value_or(SpaceMonitorSkip()));
            DiagnosticEvent entry = DiagnosticEvent::now(DiagnosticLevel::warning, DiagnosticCategory::monitor,
                                                         QStringLiteral("Space monitor skipped."),
                                                         ShellStores::singleContext(QStringLiteral("skip"), skip));
            co_await diagnostics->log(std::move(entry));
            break;
        }
        }
    }
}

QString DesktopMonitorLoop::skipText(const SpaceMonitorSkip& skip)
{
    switch (skip.kind) {
    case SpaceMonitorSkip::Kind::unresolvedActiveDesktop:
        return QStringLiteral("unresolvedActiveDesktop");
    case SpaceMonitorSkip::Kind::unsupportedSpaceKind:
        return QStringLiteral("unsupportedSpaceKind");
    case SpaceMonitorSkip::Kind::noChangeDetected:
        return QStringLiteral("noChangeDetected");
    case SpaceMonitorSkip::Kind::inventoryFailed:
        return QStringLiteral("inventoryFailed(\"") + skip.inventoryFailureSummary + QStringLiteral("\")");
    }
    // Reached only for a kind outside the listed cases; gives an empty string.
    return QString();
}

QString DesktopMonitorLoop::automationNotRunningMessage(const QString& failure)
{
    return QStringLiteral("Automation is not running: ") + failure;
}

QString DesktopMonitorLoop::configurationLoadFailureText(const QString& error)
{
    return QStringLiteral("Configuration could not be loaded: ") + error;
}

void DesktopMonitorLoop::recordInventoryCaptureResult(const SpaceInventoryCaptureResult& result)
{
    if (result.snapshot()) {
        m_latestInventoryFailureMessage.reset();
    } else {
        // The summary kept here makes updateStatusMenu ignore the coordinator's snapshot and show
        // why automation is not running.
        m_latestInventoryFailureMessage = result.summaryMessage();
    }
}

void DesktopMonitorLoop::updateStatusMenu(const AppConfiguration& configuration, std::optional<UserSettings> givenSettings)
{
    std::optional<SpaceInventorySnapshot> inventory;
    // While a failure is recorded, the coordinator's stored snapshot is not read, so the status
    // treats the inventory as unavailable.
    if (!m_latestInventoryFailureMessage && m_machinery.spaceInventoryCoordinator()) {
        inventory = m_machinery.spaceInventoryCoordinator()->latestInventorySnapshot();
    }
    const UserSettings settings = givenSettings ? *givenSettings : m_stores.userSettings()->loadSettings();
    if (!m_statusMenuController) {
        return;
    }
    const auto summary = StatusMenuController::activeDesktopSummary(configuration.desktops, inventory);
    const std::optional<QString> degraded = StatusMenuController::degradedMessage(inventory);
    // The reasons are tried in order and the first one wins: an incomplete onboarding beats a
    // missing inventory, and an unresolved desktop is reported only when the inventory is present
    // and not degraded.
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
    // Apply is enabled exactly when no reason was found.
    snapshot.canApplyCurrentDesktop = !reason.has_value();
    snapshot.applyDisabledReason = reason;
    snapshot.degradedMessage = degraded;
    // Replaces any degraded message from the inventory, but only after onboarding and before the
    // monitor has started.
    if (settings.onboardingCompleted && !m_monitorStarted && m_latestInventoryFailureMessage) {
        // Say why nothing runs on its own while the loop waits for a first good capture.
        snapshot.degradedMessage = automationNotRunningMessage(*m_latestInventoryFailureMessage);
    }
    m_statusMenuController->currentSnapshot = snapshot;
    m_statusMenuController->updateStatus();
}

void DesktopMonitorLoop::showConfigurationLoadFailure(const QString& error, const UserSettings& settings)
{
    if (!m_statusMenuController) {
        return;
    }
    MenuBarStatusSnapshot snapshot;
    snapshot.displayMode = settings.menuBarDisplayMode;
    snapshot.onboardingCompleted = settings.onboardingCompleted;
    snapshot.automationPaused = settings.automationPaused;
    snapshot.canApplyCurrentDesktop = false;
    // Without a loaded configuration no desktop can be named, so after onboarding the desktop
    // shows as unresolved.
    snapshot.applyDisabledReason = settings.onboardingCompleted ? ApplyDisabledReason::currentDesktopUnresolved
                                                                : ApplyDisabledReason::onboardingIncomplete;
    snapshot.degradedMessage = configurationLoadFailureText(error);
    m_statusMenuController->currentSnapshot = snapshot;
    m_statusMenuController->updateStatus();
}

QCoro::Task<> DesktopMonitorLoop::refreshMenuStatus()
{
    // Taken before the await because the object may be destroyed while the configuration loads.
    QPointer<DesktopMonitorLoop> self(this);
    const std::optional<AppConfiguration> configuration =
        co_await m_stores.loadConfigurationOrLog(QStringLiteral("Failed to refresh menu status."));
    // A failed load leaves the menu as it was.
    if (self && configuration) {
        self->updateStatusMenu(*configuration, std::nullopt);
    }
}

void DesktopMonitorLoop::startFirstCaptureRetry()
{
    // One retry at a time, and none once the monitor runs or after stop.
    if (m_monitorStarted || m_stopped || isRetryingFirstCapture()) {
        return;
    }
    QPointer<DesktopMonitorLoop> self(this);
    // The delays are copied into the coroutine so it does not read them through the object.
    const auto first = m_firstCaptureRetryDelay;
    const auto maximum = m_maximumCaptureRetryDelay;
    m_firstCaptureRetryTask.emplace(
        [self, first, maximum](std::stop_token token) { return firstCaptureRetry(self, first, maximum, token); });
}

QCoro::Task<> DesktopMonitorLoop::firstCaptureRetry(QPointer<DesktopMonitorLoop> self, std::chrono::milliseconds delay,
                                                    std::chrono::milliseconds maximum, std::stop_token token)
{
    while (true) {
        // The wait comes first, so the first capture is one delay after the call; cancellation, a
        // destroyed object or a monitor started by another path end the retry.
        if (co_await sleepFor(delay, token) == SleepOutcome::cancelled || !self || self->m_monitorStarted) {
            co_return;
        }
        auto coordinator = self->m_machinery.spaceInventoryCoordinator();
        if (!coordinator) {
            co_return;
        }
        const SpaceInventoryCaptureResult result = co_await coordinator->refresh(InventoryRefreshReason::appLaunch);
        // Checked again after the capture's await: if the monitor started meanwhile, this result
        // is neither recorded nor shown.
        if (!self || token.stop_requested() || self->m_monitorStarted) {
            co_return;
        }
        self->recordInventoryCaptureResult(result);
        co_await self->refreshMenuStatus();
        if (!self || token.stop_requested()) {
            co_return;
        }
        if (result.snapshot()) {
            self->startSpaceMonitorIfNeeded(self->m_machinery.spaceMonitor(), self->m_machinery.ruleScheduler(), result);
            // Refreshed again because the status depends on whether the monitor has started: the
            // not-running message goes away.
            co_await self->refreshMenuStatus();
            co_return;
        }
        // With waits of 2000 and 30000 ms, the retries come after 2, 4, 8 and 16 seconds, then
        // every 30, since 32 is capped.
        delay = std::min(delay * 2, maximum);
    }
}

void DesktopMonitorLoop::stop()
{
    // Set first, so that a capture still under way when stop runs cannot start the monitor later.
    m_stopped = true;
    if (m_monitorEventsTask) {
        m_monitorEventsTask->cancel();
        // Kept aside only so that the process can wait for the loop to unwind before it exits.
        m_endingTasks.push_back(std::move(*m_monitorEventsTask));
        m_monitorEventsTask.reset();
    }
    if (m_machinery.spaceMonitor()) {
        m_machinery.spaceMonitor()->stop();
    }
    // Only the flag is cleared; m_stopped keeps startSpaceMonitorIfNeeded and
    // startFirstCaptureRetry from starting anything again.
    m_monitorStarted = false;
    if (m_firstCaptureRetryTask) {
        m_firstCaptureRetryTask->cancel();
        m_endingTasks.push_back(std::move(*m_firstCaptureRetryTask));
        m_firstCaptureRetryTask.reset();
    }
}

bool DesktopMonitorLoop::workEnded() const
{
    // True also when stop cancelled nothing, since an empty list holds no running task.
    return std::none_of(m_endingTasks.cbegin(), m_endingTasks.cend(), [](const TaskHandle& task) { return task.isRunning(); });
}

} // namespace varnulo
