/*
 * Runs the shell's Space monitor loop. Once an inventory capture has a snapshot,
 * startSpaceMonitorIfNeeded starts a coroutine that reads monitor events, then starts the monitor;
 * the coroutine passes desktop changes and manual applies to the rule scheduler. Until that first
 * good capture, startFirstCaptureRetry keeps refreshing the inventory with a doubling delay. Both
 * paths refresh the status menu, which updateStatusMenu builds from the configuration, user
 * settings, the latest inventory and the failure kept in m_latestInventoryFailureMessage. The
 * tasks hold the delegate through a QPointer and the scheduler weakly, so each loop ends quietly
 * once either is gone.
 */
#include "Shell/AppDelegate.h"

#include "Support/CancellableSleep.h"

#include <algorithm>

namespace varnulo {

namespace {

// Logs only counts: 3 spaces over 2 displays give spaces=3 and displays=2.
QMap<QString, QString> countsContext(const SpaceInventorySnapshot& snapshot)
{
    return {{QStringLiteral("spaces"), QString::number(snapshot.spaces.size())},
            {QStringLiteral("displays"), QString::number(snapshot.displays.size())}};
}

} // namespace

void AppDelegate::startSpaceMonitorIfNeeded(std::shared_ptr<SpaceMonitor> monitor,
                                            std::shared_ptr<RuleScheduler> scheduler,
                                            const SpaceInventoryCaptureResult& result)
{
    // After termination nothing starts again, also for a capture that was under way then.
    if (!result.snapshot() || m_monitorStarted || m_terminating || !monitor || !scheduler) {
        return;
    }
    // The reader is set up before monitor->start(), so it is already waiting on the event stream
    // when the monitor first emits.
    startMonitorEventLoop(monitor, scheduler);
    monitor->start();
    m_monitorStarted = true;
    // Once the monitor runs, the first-capture retry task is no longer needed.
    m_firstCaptureRetryTask.reset();
}

void AppDelegate::startMonitorEventLoop(std::shared_ptr<SpaceMonitor> monitor, std::shared_ptr<RuleScheduler> scheduler)
{
    // Cancels any earlier loop so that only one reader takes events.
    if (m_monitorEventsTask) {
        m_monitorEventsTask->cancel();
    }
    QPointer<AppDelegate> self(this);
    // The scheduler is held weakly, so the loop never keeps it alive. The logger is held by its
    // own shared copy.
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
    while (!token.stop_requested()) {
        // A nullopt from next() ends the loop.
        std::optional<SpaceMonitorEvent> event = co_await monitor->events().next(token);
        if (!event) {
            co_return;
        }
        // Rechecked after every wait, since the delegate or scheduler may be gone after the
        // suspension.
        if (!self || weakScheduler.expired()) {
            co_return;
        }
        switch (event->kind) {
        // Clears the stored capture failure before rebuilding the menu, so the menu stops showing
        // the "not running" text.
        case SpaceMonitorEvent::Kind::inventoryRefreshed: {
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
            // The scheduler is locked again and the token rechecked, because refreshMenuStatus
            // awaited in between.
            if (auto scheduler = weakScheduler.lock(); scheduler && !token.stop_requested()) {
                scheduler->scheduleAutomaticRun(*event->target, *event->snapshot);
            }
            break;
        }
        case SpaceMonitorEvent::Kind::manualApplyRequested: {
            self->m_latestInventoryFailureMessage.reset();
            co_await self->refreshMenuStatus();
            if (auto scheduler = weakScheduler.lock(); scheduler && !token.stop_requested()) {
                // A manual apply is awaited with the loop's token, unlike the automatic run above,
                // which is only scheduled. So the next event waits until the apply finishes.
                co_await scheduler->applyManually(*event->target, *event->snapshot, token);
            }
            break;
        }
        case SpaceMonitorEvent::Kind::skipped: {
            // A skipped event without details is logged as a default SpaceMonitorSkip.
            const QString skip = skipText(event->skip.value_or(SpaceMonitorSkip()));
            DiagnosticEvent entry = DiagnosticEvent::now(DiagnosticLevel::warning, DiagnosticCategory::monitor,
                                                         QStringLiteral("Space monitor skipped."),
                                                         singleContext(QStringLiteral("skip"), skip));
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
        // Quotes the failure summary: a summary of timeout gives inventoryFailed("timeout").
        return QStringLiteral("inventoryFailed(\"") + skip.inventoryFailureSummary + QStringLiteral("\")");
    }
    // Gives an empty text for a kind outside the enum.
    return QString();
}

QString AppDelegate::automationNotRunningMessage(const QString& failure)
{
    return QStringLiteral("Automation is not running: ") + failure;
}

void AppDelegate::recordInventoryCaptureResult(const SpaceInventoryCaptureResult& result)
{
    if (result.snapshot()) {
        m_latestInventoryFailureMessage.reset();
    } else {
        // A failed capture keeps its summary; updateStatusMenu then hides the inventory and may
        // show the summary as the menu's degraded message.
        m_latestInventoryFailureMessage = result.summaryMessage();
    }
}

void AppDelegate::updateStatusMenu(const AppConfiguration& configuration, std::optional<UserSettings> givenSettings)
{
    std::optional<SpaceInventorySnapshot> inventory;
    // The inventory is read only while no capture failure is on record; otherwise it stays empty
    // and counts as unavailable.
    if (!m_latestInventoryFailureMessage && m_spaceInventoryCoordinator) {
        inventory = m_spaceInventoryCoordinator->latestInventorySnapshot();
    }
    const UserSettings settings = givenSettings ? *givenSettings : m_userSettingsStore->loadSettings();
    // With no status menu controller, nothing is updated.
    if (!m_statusMenuController) {
        return;
    }
    const auto summary = StatusMenuController::activeDesktopSummary(configuration.desktops, inventory);
    const std::optional<QString> degraded = StatusMenuController::degradedMessage(inventory);
    std::optional<ApplyDisabledReason> reason;
    // Reasons are checked in priority order. Incomplete onboarding outranks a missing or degraded
    // inventory, which outranks an unresolved current desktop. Apply stays enabled only when none
    // of them holds.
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

QCoro::Task<> AppDelegate::refreshMenuStatus()
{
    QPointer<AppDelegate> self(this);
    // self is rechecked after the await because the delegate may be destroyed meanwhile. With no
    // configuration, the menu is left as it was.
    const std::optional<AppConfiguration> configuration = co_await loadConfigurationOrLog(
        m_configurationStore, m_diagnosticsLogger, QStringLiteral("Failed to refresh menu status."));
    if (self && configuration) {
        self->updateStatusMenu(*configuration, std::nullopt);
    }
}

void AppDelegate::startFirstCaptureRetry()
{
    // Only one retry task runs at a time, and none once the monitor has started.
    if (m_monitorStarted || (m_firstCaptureRetryTask && m_firstCaptureRetryTask->isRunning())) {
        return;
    }
    QPointer<AppDelegate> self(this);
    const auto first = m_platform.firstCaptureRetryDelay;
    const auto maximum = m_platform.maximumCaptureRetryDelay;
    m_firstCaptureRetryTask.emplace(
        [self, first, maximum](std::stop_token token) { return firstCaptureRetry(self, first, maximum, token); });
}

QCoro::Task<> AppDelegate::firstCaptureRetry(QPointer<AppDelegate> self, std::chrono::milliseconds delay,
                                             std::chrono::milliseconds maximum, std::stop_token token)
{
    while (true) {
        // Sleeps first, so the first retry comes one delay after the call. A cancelled sleep, a
        // destroyed delegate or a started monitor ends the loop.
        if (co_await sleepFor(delay, token) == SleepOutcome::cancelled || !self || self->m_monitorStarted) {
            co_return;
        }
        auto coordinator = self->m_spaceInventoryCoordinator;
        if (!coordinator) {
            co_return;
        }
        const SpaceInventoryCaptureResult result = co_await coordinator->refresh(InventoryRefreshReason::appLaunch);
        // The refresh was awaited, so termination, cancellation or a monitor start may have
        // happened meanwhile.
        if (!self || token.stop_requested() || self->m_monitorStarted) {
            co_return;
        }
        self->recordInventoryCaptureResult(result);
        co_await self->refreshMenuStatus();
        if (!self || token.stop_requested()) {
            co_return;
        }
        // On success, the monitor starts with the delegate's current monitor and scheduler. The
        // menu is then refreshed again, now with m_monitorStarted set, so the "Automation is not
        // running" text no longer appears.
        if (result.snapshot()) {
            self->startSpaceMonitorIfNeeded(self->m_spaceMonitor, self->m_ruleScheduler, result);
            co_await self->refreshMenuStatus();
            co_return;
        }
        // The delay doubles up to the maximum. A first delay of 1 s with a maximum of 8 s waits 1,
        // 2, 4, 8, 8 s.
        delay = std::min(delay * 2, maximum);
    }
}

} // namespace varnulo
