/*
 * Runs a Desktop's rule actions after a desktop switch, or on a manual request, and logs each
 * step. scheduleAutomaticRun replaces any pending run and starts scheduledRun. That coroutine
 * waits the configured delay, re-reads the desktops until a capture sees no change, checks that
 * the target still shows, and hands off to performRuleRun; applyManually calls performRuleRun
 * directly. The coroutines are static and take the shared Collaborators, so they keep working
 * after the scheduler is gone, and they reach it only through a QPointer. performRuleRun waits
 * until earlier runs leave the applying list, then holds its own ApplyingRun while its actions
 * run.
 */
#include "Automation/RuleScheduler.h"

#include "SpaceInventory/SpaceReconciler.h"
#include "Support/Detach.h"
#include "Support/Error.h"
#include "Support/ScopedCount.h"
#include "Support/EventLoopPost.h"
#include "Support/UuidText.h"

#include <QPointer>

#include <algorithm>
#include <charconv>

namespace varnulo {
namespace {

// When no logger was given, nothing is logged and the task completes at once.
QCoro::Task<> logEvent(std::shared_ptr<DiagnosticsLogging> diagnostics, DiagnosticLevel level, QString message,
                       QMap<QString, QString> context, DiagnosticCategory category = DiagnosticCategory::scheduler)
{
    if (diagnostics) {
        DiagnosticEvent event = DiagnosticEvent::now(level, category, std::move(message), std::move(context));
        co_await diagnostics->log(std::move(event));
    }
}

// A posted entry: logged by a task of its own that starts on a later turn and takes its
// timestamp then; the caller does not wait.
void postLog(std::shared_ptr<DiagnosticsLogging> diagnostics, DiagnosticLevel level, QString message,
             QMap<QString, QString> context)
{
    postToNextTurn([diagnostics = std::move(diagnostics), level, message = std::move(message),
                    context = std::move(context)] {
        // The lambda is not mutable, so its captures are const: message and context are copied
        // into the task, not moved.
        detach(logEvent(diagnostics, level, message, context));
    });
}

QString secondsSince1970Text(const QDateTime& date)
{
    // Milliseconds since the epoch become seconds with a fraction, e.g. 1500 ms gives 1.5;
    // shortestSecondsText produces the text form.
    return shortestSecondsText(static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0);
}

QMap<QString, QString> targetKeys(const ActiveDesktopTarget& target, const QString& runID)
{
    // Starts from the target's own keys; if the target already carries a runID key, insert
    // replaces it.
    auto context = target.diagnosticsContext();
    context.insert(QStringLiteral("runID"), runID);
    return context;
}

} // namespace

// Holds a run's ID among those applying actions for as long as it lives; its end wakes every task
// waiting for the runs to end, on a later turn.
class RuleScheduler::ApplyingRun {
public:
    // Registration happens on construction, so performRuleRun creates this only once the run is
    // allowed to act.
    ApplyingRun(std::shared_ptr<ApplyingRuns> runs, const QUuid& runID) : m_runs(std::move(runs)), m_runID(runID)
    {
        m_runs->runIDs.append(m_runID);
    }
    // Copying is forbidden because each copy's destructor would remove the ID again.
    ApplyingRun(const ApplyingRun&) = delete;
    ApplyingRun& operator=(const ApplyingRun&) = delete;
    ~ApplyingRun()
    {
        // removeOne drops only the first matching entry, so each ApplyingRun takes out exactly the
        // entry it added.
        m_runs->runIDs.removeOne(m_runID);
        // The whole waiting list is taken at once, so any run's end wakes every waiter exactly
        // once, even while other runs still apply; waitForEarlierRuns checks the list again after
        // each wake.
        for (std::shared_ptr<ApplyingRuns::Waiter>& waiter : std::exchange(m_runs->waiting, {})) {
            // The resume is posted, so a waiter never runs inside this destructor.
            postToNextTurn([waiter = std::move(waiter)] {
                // Clearing the handle before resuming means a second wake, whether from the stop
                // callback or a later run end, does nothing.
                if (const auto handle = std::exchange(waiter->handle, nullptr)) {
                    handle.resume();
                }
            });
        }
    }

private:
    std::shared_ptr<ApplyingRuns> m_runs;
    QUuid m_runID;
};

// Suspends the awaiting task until a run leaves those applying actions, or the token is stopped;
// either resumes it on a later turn, once. Constructed, not brace-initialised (g++ 12).
class RuleScheduler::RunEndAwaiter {
public:
    RunEndAwaiter(std::shared_ptr<ApplyingRuns> runs, std::stop_token token)
        : m_runs(std::move(runs)), m_token(std::move(token))
    {
    }
    RunEndAwaiter(RunEndAwaiter&&) = default;
    RunEndAwaiter& operator=(RunEndAwaiter&&) = delete;
    ~RunEndAwaiter()
    {
        // The callback is deregistered first; std::stop_callback's destructor waits for a callback
        // running on another thread, so no new post can start after this point.
        m_onStop.reset();
        if (m_waiter) {
            m_waiter->handle = nullptr; // a wake still on its way finds nobody
        }
    }

    // An already stopped token skips suspension entirely; the caller's stop check then returns at
    // once. The list itself is checked by the caller, not here.
    bool await_ready() const noexcept { return m_token.stop_requested(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The waiter is held by the shared list and by this awaiter; the stop callback keeps only
        // a weak reference, and the wake checks the handle, which the destructor clears.
        m_waiter = std::make_shared<ApplyingRuns::Waiter>(ApplyingRuns::Waiter{handle});
        m_runs->waiting.push_back(m_waiter);
        // The stop request may come from any thread.
        std::weak_ptr<ApplyingRuns::Waiter> weak = m_waiter;
        // If the token is already stopped, std::stop_callback runs the callback inside this
        // constructor; it only posts, so the resume still comes on a later turn, after
        // await_suspend has returned.
        m_onStop = std::make_unique<std::stop_callback<std::function<void()>>>(m_token, std::function<void()>([weak] {
            postToNextTurn([weak] {
                const auto waiter = weak.lock();
                if (const auto handle = waiter ? std::exchange(waiter->handle, nullptr) : nullptr) {
                    handle.resume();
                }
            });
        }));
    }
    // The waiter may stay in the list with a null handle until the next run end clears the list.
    void await_resume() { m_onStop.reset(); }

private:
    std::shared_ptr<ApplyingRuns> m_runs;
    std::stop_token m_token;
    std::shared_ptr<ApplyingRuns::Waiter> m_waiter;
    std::unique_ptr<std::stop_callback<std::function<void()>>> m_onStop;
};

// Everything a run needs is packed into one immutable Collaborators object behind a shared_ptr, so
// running coroutines keep it alive. An empty sleep function falls back to defaultSleep.
RuleScheduler::RuleScheduler(std::shared_ptr<ConfigurationStoring> configurationStore,
                             std::shared_ptr<UserSettingsStoring> userSettingsStore,
                             std::shared_ptr<SpaceInventorySnapshotProviding> inventorySource,
                             std::shared_ptr<ActionPipelineRunning> actionPipeline,
                             std::shared_ptr<DiagnosticsLogging> diagnostics,
                             std::shared_ptr<ActionFailureNotifying> actionFailureNotifier,
                             MonitorLink monitor, ActiveDesktopResolver resolver, SleepFunction sleep,
                             QObject* parent)
    : QObject(parent),
      m_shared(std::make_shared<const Collaborators>(Collaborators{
          std::move(configurationStore), std::move(userSettingsStore), std::move(inventorySource),
          std::move(actionPipeline), std::move(diagnostics), std::move(actionFailureNotifier), resolver,
          std::move(monitor.anotherDesktopShows), sleep ? std::move(sleep) : defaultSleep(),
          std::move(monitor.desktopChangesSeen)}))
{
}

quint64 RuleScheduler::changesSeen(const Shared& shared)
{
    // With no counter callback every reading is 0, so change comparisons always agree and never
    // force a recheck.
    return shared->desktopChangesSeen ? shared->desktopChangesSeen() : 0;
}

RuleScheduler::~RuleScheduler() = default;

RuleScheduler::SleepFunction RuleScheduler::defaultSleep()
{
    // Wraps sleepFor so that the token can end the delay early.
    return [](std::chrono::nanoseconds duration, std::stop_token token) { return sleepFor(duration, std::move(token)); };
}

QMap<QString, QString> RuleScheduler::runDiagnosticsContext(const RuleRunContext& context, const QString& desktopName)
{
    // Builds the keys a started run logs: the target's keys plus run ID, desktop ID and name,
    // start time in epoch seconds, and trigger.
    auto keys = context.target.diagnosticsContext();
    keys.insert(QStringLiteral("runID"), uuidText(context.runID));
    keys.insert(QStringLiteral("desktopConfigurationID"), uuidText(context.desktopConfigurationID.rawValue));
    keys.insert(QStringLiteral("desktopName"), desktopName);
    keys.insert(QStringLiteral("startedAt"), secondsSince1970Text(context.startedAt));
    keys.insert(QStringLiteral("trigger"), rawValue(context.trigger));
    return keys;
}

void RuleScheduler::cancelCurrentRun(RuleRunCancellationReason reason)
{
    // With no pending run, nothing is cancelled or logged.
    if (!m_runTask) {
        return;
    }
    m_runTask->cancel();
    // The slot is emptied at once, so the next scheduleAutomaticRun starts on a clean slot.
    m_runTask.reset();
    // The ID is cleared too, so the cancelled run's later endScheduledRun no longer matches and
    // cannot reset a newer run's state.
    const auto remembered = std::exchange(m_currentRunID, std::nullopt);
    // Posted rather than awaited, because this function is synchronous; the entry lands on a later
    // turn.
    postLog(m_shared->diagnostics, DiagnosticLevel::warning, QStringLiteral("Rule run cancelled."),
            {{QStringLiteral("reason"), rawValue(reason)},
             {QStringLiteral("runID"), remembered ? uuidText(*remembered) : QStringLiteral("unknown")}});
}

void RuleScheduler::setPaused(bool paused)
{
    m_paused = paused;
    // Unpausing starts nothing; only a later switch schedules a new run.
    if (paused) {
        cancelCurrentRun(RuleRunCancellationReason::automationPaused);
    }
}

void RuleScheduler::scheduleAutomaticRun(ActiveDesktopTarget target, SpaceInventorySnapshot snapshot,
                                         quint64 changesSeenBeforeCapture)
{
    // The old run is cancelled before the new ID is stored, so only the new run can clear the
    // scheduler's state.
    cancelCurrentRun(RuleRunCancellationReason::newerDesktopBecameActive);
    const QUuid runID = QUuid::createUuid();
    m_currentRunID = runID;
    postLog(m_shared->diagnostics, DiagnosticLevel::info, QStringLiteral("Automatic rule run scheduled."),
            targetKeys(target, uuidText(runID)));
    // The run checks this pointer after each wait and simply stops if the scheduler was destroyed.
    QPointer<RuleScheduler> self(this);
    // Without a counter of changes, nothing is compared with it.
    const quint64 changes = m_shared->desktopChangesSeen ? changesSeenBeforeCapture : 0;
    Basis basis{std::move(snapshot), changes};
    // The task receives everything by value, so it does not rely on this object staying alive.
    m_runTask.emplace([self, shared = m_shared, runID, target = std::move(target),
                       basis = std::move(basis)](std::stop_token token) {
        return scheduledRun(self, shared, runID, target, basis, std::move(token));
    });
}

QCoro::Task<> RuleScheduler::scheduledRun(QPointer<RuleScheduler> scheduler, Shared shared, QUuid runID,
                                          ActiveDesktopTarget target, Basis switchBasis, std::stop_token token)
{
    // Counts this run as in progress for its whole lifetime, early returns included.
    const ScopedCount inProgress(shared->runsInProgress);
    // The scheduling call returns before any of the run's work, and the posted entries go first.
    co_await nextTurn();
    // If the scheduler was destroyed during that turn, the run ends without logging.
    if (!scheduler) {
        co_return;
    }
    const auto keys = targetKeys(target, uuidText(runID));
    const UserSettings settings = shared->userSettingsStore->loadSettings();

    if (!settings.onboardingCompleted) {
        co_await logEvent(shared->diagnostics, DiagnosticLevel::warning,
                          QStringLiteral("Automatic rule run skipped because onboarding is incomplete."), keys);
    } else if (settings.automationPaused || scheduler->m_paused) {
        co_await logEvent(shared->diagnostics, DiagnosticLevel::warning,
                          QStringLiteral("Automatic rule run skipped because automation is paused."), keys);
    } else {
        // A negative setting counts as zero; for example, -200 gives 0 and no sleep.
        const qint64 delay = std::max<qint64>(settings.postSwitchDelayMilliseconds, 0);
        auto delayKeys = keys;
        delayKeys.insert(QStringLiteral("delayMilliseconds"), QString::number(delay));
        // Handed to the logger in order; the run does not wait for the write.
        detach(logEvent(shared->diagnostics, DiagnosticLevel::info, QStringLiteral("Automatic rule run delay started."),
                        delayKeys));

        bool cancelled = false;
        std::optional<QString> failure;
        if (delay > 0) {
            try {
                const auto outcome = co_await shared->sleep(std::chrono::milliseconds(delay), token);
                cancelled = outcome == SleepOutcome::cancelled;
            } catch (...) {
                // C++ forbids co_await inside a handler, so the failure is only recorded here and
                // logged after the try block.
                failure = describeCurrentException();
            }
        }
        // The token decides even when there was no delay or the sleep ended normally; a failed
        // sleep is reported as a failure even if a stop was also requested.
        if (!failure && token.stop_requested()) {
            cancelled = true;
        }

        if (failure) {
            auto failureKeys = keys;
            failureKeys.insert(QStringLiteral("error"), *failure);
            co_await logEvent(shared->diagnostics, DiagnosticLevel::error,
                              QStringLiteral("Automatic rule run failed before execution."), failureKeys);
        } else if (cancelled) {
            co_await logEvent(shared->diagnostics, DiagnosticLevel::warning,
                              QStringLiteral("Automatic rule run cancelled before execution."), keys);
        } else {
            co_await runOnceTheDesktopsSettle(shared, runID, target, switchBasis, keys, token);
        }
    }

    if (scheduler) {
        // Clears state only if this run is still the current one.
        scheduler->endScheduledRun(runID);
    }
}

QCoro::Task<> RuleScheduler::runOnceTheDesktopsSettle(Shared shared, QUuid runID, ActiveDesktopTarget target,
                                                      Basis switchBasis, QMap<QString, QString> keys,
                                                      std::stop_token token)
{
    // Each pass reads the desktops again; the loop ends when a check fails, the run ends, or a
    // stop is requested.
    while (true) {
        // None when the check could not tell what shows, or the run was cancelled; it says so itself.
        const std::optional<Basis> verified = co_await verifyTargetInventory(shared, switchBasis, keys, token);
        if (!verified) {
            co_return;
        }
        if (co_await runIfStillCurrent(shared, runID, target, *verified, keys, token) == RunEnd::ended) {
            co_return;
        }
        // A desktop change came after the check and before the first action. It has been noticed
        // already, so the desktops are read again at once rather than the switch given up.
        if (!co_await goOnCheckingAgain(shared, keys, token)) {
            co_return;
        }
    }
}

QCoro::Task<bool> RuleScheduler::goOnCheckingAgain(Shared shared, QMap<QString, QString> keys, std::stop_token token)
{
    // Returns false after logging a cancellation; otherwise logs the recheck and returns true.
    if (token.stop_requested()) {
        co_await logEvent(shared->diagnostics, DiagnosticLevel::warning,
                          QStringLiteral("Automatic rule run cancelled before execution."), keys);
        co_return false;
    }
    co_await logEvent(shared->diagnostics, DiagnosticLevel::info,
                      QStringLiteral("Automatic rule run checks again because the desktops changed."), keys);
    co_return true;
}

QCoro::Task<RuleScheduler::RunEnd> RuleScheduler::runIfStillCurrent(Shared shared, QUuid runID,
                                                                    ActiveDesktopTarget target, Basis basis,
                                                                    QMap<QString, QString> keys,
                                                                    std::stop_token token)
{
    // The target is resolved against the basis snapshot; a missing target or a different space
    // means the switch no longer applies.
    const auto resolution = shared->resolver.resolveTarget(target.displayUUID, basis.snapshot, target.reason);
    if (!resolution.target || resolution.target->spaceUUID != target.spaceUUID) {
        // Handed to the logger before what the monitor makes of the capture.
        QCoro::Task<> skipped = logEvent(shared->diagnostics, DiagnosticLevel::warning,
                                         QStringLiteral("Automatic rule run skipped because target is no longer current."), keys);
        // Only a basis built from a fresh capture, with checked set, is reported to the monitor;
        // the switch snapshot used as a fallback never is.
        if (basis.checked && shared->anotherDesktopShows) {
            shared->anotherDesktopShows(basis.snapshot, basis.changesSeen);
        }
        co_await std::move(skipped);
        co_return RunEnd::ended;
    }
    // A desktop change noticed after the capture that said so, up to the first action, leaves
    // what shows unknown: the run then does not act on it.
    const quint64 basisChanges = basis.changesSeen;
    // Example: if the basis counted 7 changes and one more is noticed before the first action, the
    // counter reads 8, this returns false, and performRuleRun returns desktopsChanged.
    std::function<bool()> stillCurrent = [shared, basisChanges] { return changesSeen(shared) == basisChanges; };
    co_return co_await performRuleRun(shared, runID, target, ActiveDesktopReason::automaticSwitch, token,
                                      std::move(stillCurrent));
}

void RuleScheduler::endScheduledRun(const QUuid& runID)
{
    // A newer run owns the state once the ID has changed.
    if (m_currentRunID == runID) {
        m_currentRunID.reset();
        m_runTask.reset();
    }
}

QCoro::Task<> RuleScheduler::waitForEarlierRuns(Shared shared, QMap<QString, QString> keys, std::stop_token token)
{
    // An earlier run's actions end when their processes are gone, however long a loaded machine
    // takes: only then may this run read a setting they change. The runner's own give-up bounds it.
    // A run waited for may have given up already and still be writing its entries.
    const QList<QUuid>& applying = shared->applyingRuns->runIDs;
    // A run that gave up while still in the applying list counts as new, so its ending here is
    // reported.
    const auto gaveUpAmongApplying = std::count_if(applying.cbegin(), applying.cend(),
                                                   [&](const QUuid& runID) { return shared->runsThatGaveUp->contains(runID); });
    // Example: three runs gave up, one of them still applying, so gaveUpBefore is 2; after the
    // wait the size is at least 3, and the warning is logged.
    const qsizetype gaveUpBefore = shared->runsThatGaveUp->size() - gaveUpAmongApplying;
    if (!applying.isEmpty()) {
        // However long it takes (a manual run's action may run to its own timeout), the log says
        // what holds this run up.
        QStringList earlier;
        for (const QUuid& runID : applying) {
            earlier.append(uuidText(runID));
        }
        auto waitKeys = keys;
        waitKeys.insert(QStringLiteral("earlierRunIDs"), earlier.join(QStringLiteral(", ")));
        co_await logEvent(shared->diagnostics, DiagnosticLevel::info,
                          QStringLiteral("Rule run waits for an earlier run's actions to end."), waitKeys);
    }
    // A single wake can come from any run's end, so the list is checked again each time.
    while (!shared->applyingRuns->runIDs.isEmpty()) {
        co_await RunEndAwaiter(shared->applyingRuns, token);
        if (token.stop_requested()) {
            // No entry is logged here; performRuleRun logs the cancellation.
            co_return; // this run applies nothing then
        }
    }
    if (shared->runsThatGaveUp->size() != gaveUpBefore) {
        co_await logEvent(shared->diagnostics, DiagnosticLevel::warning,
                          QStringLiteral("Rule run goes on although an earlier run's action did not end."), keys);
    }
}

QCoro::Task<std::optional<RuleScheduler::Basis>> RuleScheduler::verifyTargetInventory(Shared shared, Basis switchBasis,
                                                                                      QMap<QString, QString> keys,
                                                                                      std::stop_token token)
{
    // The counter is read before the capture starts, so a change that happens during the capture
    // shows up in the comparison.
    quint64 changesBefore = changesSeen(shared);
    SpaceInventoryCaptureResult result = co_await shared->inventorySource->refresh(InventoryRefreshReason::activeSpaceChanged);
    // A capture during which a desktop change came may have read the desktops before or after it:
    // read them again (the change has been noticed already) until a capture sees no change.
    while (result.snapshot() && changesSeen(shared) != changesBefore) {
        if (!co_await goOnCheckingAgain(shared, keys, token)) {
            co_return std::nullopt;
        }
        changesBefore = changesSeen(shared);
        result = co_await shared->inventorySource->refresh(InventoryRefreshReason::activeSpaceChanged);
    }
    if (result.snapshot()) {
        // A capture taken with no intervening change becomes the basis, marked as checked.
        Basis verified{*result.snapshot(), changesBefore, true};
        co_return verified;
    }
    // The switch's snapshot stands in only while nothing changed since it was captured.
    if (changesSeen(shared) != switchBasis.changesSeen) {
        const auto captureKeys = result.diagnosticsContext();
        // The capture's keys are added without overwriting the run's own keys, such as runID.
        for (auto it = captureKeys.cbegin(); it != captureKeys.cend(); ++it) {
            if (!keys.contains(it.key())) {
                keys.insert(it.key(), it.value());
            }
        }
        co_await logEvent(shared->diagnostics, DiagnosticLevel::warning,
                          QStringLiteral("Automatic rule run skipped because the desktops changed and could not be read "
                                         "again."),
                          keys);
        co_return std::nullopt;
    }
    co_await logEvent(shared->diagnostics, DiagnosticLevel::warning,
                      QStringLiteral("Rule verification inventory failed; using switch snapshot."),
                      result.diagnosticsContext());
    // Returned unchanged and unchecked, so a mismatch with this basis is not reported to the
    // monitor.
    co_return switchBasis;
}

QCoro::Task<> RuleScheduler::applyManually(ActiveDesktopTarget target, SpaceInventorySnapshot snapshot,
                                           std::stop_token token)
{
    // A manual apply replaces any pending automatic run, which is logged as a userRequested
    // cancellation.
    cancelCurrentRun(RuleRunCancellationReason::userRequested);
    const Shared shared = m_shared;
    const ScopedCount inProgress(shared->runsInProgress);
    // Resolved against the caller's snapshot. No stillCurrent is passed, so this run never ends
    // with desktopsChanged.
    const auto resolution = shared->resolver.resolveTarget(target.displayUUID, snapshot, target.reason);
    if (resolution.target && resolution.target->spaceUUID == target.spaceUUID) {
        co_await performRuleRun(shared, QUuid::createUuid(), target, ActiveDesktopReason::manualApply, token);
    } else {
        co_await logEvent(shared->diagnostics, DiagnosticLevel::warning,
                          QStringLiteral("Manual apply skipped because target is not current."),
                          targetKeys(target, QStringLiteral("none")));
    }
}

QCoro::Task<RuleScheduler::RunEnd> RuleScheduler::performRuleRun(Shared shared, QUuid runID, ActiveDesktopTarget target,
                                                                 ActiveDesktopReason trigger, std::stop_token token,
                                                                 std::function<bool()> stillCurrent)
{
    const auto keys = targetKeys(target, uuidText(runID));
    auto keysWithTrigger = keys;
    keysWithTrigger.insert(QStringLiteral("trigger"), rawValue(trigger));

    AppConfiguration configuration;
    std::optional<QString> loadFailure;
    try {
        // A failure while loading is only recorded in the handler and logged afterwards, because
        // co_await cannot appear inside catch.
        configuration = co_await shared->configurationStore->loadConfiguration();
    } catch (...) {
        loadFailure = describeCurrentException();
    }
    if (loadFailure) {
        auto failureKeys = keysWithTrigger;
        failureKeys.insert(QStringLiteral("error"), *loadFailure);
        co_await logEvent(shared->diagnostics, DiagnosticLevel::error, QStringLiteral("Rule run failed."), failureKeys);
        co_return RunEnd::ended;
    }

    // Settings are read again here because the delay may have passed since the scheduled run read
    // them.
    const UserSettings settings = shared->userSettingsStore->loadSettings();
    if (!settings.onboardingCompleted) {
        co_await logEvent(shared->diagnostics, DiagnosticLevel::warning,
                          QStringLiteral("Rule run skipped because onboarding is incomplete."), keys);
        co_return RunEnd::ended;
    }

    // The desktop the reconciler keeps live: with duplicates, any other would never be live.
    const DesktopConfiguration* match = SpaceReconciler::desktopForSpace(configuration.desktops, target.spaceUUID);
    if (!match) {
        co_await logEvent(shared->diagnostics, DiagnosticLevel::warning,
                          QStringLiteral("Rule run skipped because no Desktop configuration exists."), keys);
        co_return RunEnd::ended;
    }
    // The configuration is copied out of the loaded configuration before any further suspension.
    const DesktopConfiguration desktop = *match;
    auto desktopKeys = keys;
    desktopKeys.insert(QStringLiteral("desktopName"), desktop.name);
    desktopKeys.insert(QStringLiteral("desktopConfigurationID"), uuidText(desktop.id.rawValue));
    // Each skip ends the run; nothing reaches the pipeline.
    if (desktop.availability != DesktopAvailability::live) {
        co_await logEvent(shared->diagnostics, DiagnosticLevel::warning,
                          QStringLiteral("Rule run skipped because Desktop is not live."), desktopKeys);
        co_return RunEnd::ended;
    }
    if (desktop.mode != DesktopMode::applySettings) {
        co_await logEvent(shared->diagnostics, DiagnosticLevel::warning,
                          QStringLiteral("Rule run skipped because Desktop is configured to do nothing."), desktopKeys);
        co_return RunEnd::ended;
    }

    // A superseded run's last actions and entries must not land after this run's.
    co_await waitForEarlierRuns(shared, keysWithTrigger, token);
    if (token.stop_requested()) {
        co_await logEvent(shared->diagnostics, DiagnosticLevel::warning, QStringLiteral("Rule run cancelled."),
                          keysWithTrigger);
        co_return RunEnd::ended;
    }
    // Checked after the wait, which can be long; returning desktopsChanged makes
    // runOnceTheDesktopsSettle read the desktops again.
    if (stillCurrent && !stillCurrent()) {
        co_return RunEnd::desktopsChanged;
    }
    // Holds this run in the applying list until the function returns, result logging included, so
    // later runs also wait for this run's entries.
    const ApplyingRun applying(shared->applyingRuns, runID);

    RuleRunContext context;
    context.runID = runID;
    context.target = target;
    context.desktopConfigurationID = desktop.id;
    context.startedAt = QDateTime::currentDateTimeUtc();
    context.trigger = trigger;
    const auto runKeys = runDiagnosticsContext(context, desktop.name);

    // Handed to the logger before the first action starts; the actions need not wait for the write.
    detach(logEvent(shared->diagnostics, DiagnosticLevel::info, QStringLiteral("Rule run started."), runKeys));

    // The same token reaches the actions, so a stop requested now cancels them too.
    const QList<ActionResult> results = co_await shared->actionPipeline->runActions(desktop, context, token);
    if (std::any_of(results.cbegin(), results.cend(),
                    [](const ActionResult& result) { return result.status == ActionStatus::terminationFailed; })) {
        shared->runsThatGaveUp->insert(runID); // before this run stops counting as applying
    }

    qsizetype failedCount = 0;
    for (const ActionResult& result : results) {
        const bool failed = isFailure(result.status);
        auto resultKeys = runKeys;
        const auto resultContext = result.diagnosticsContext();
        for (auto it = resultContext.cbegin(); it != resultContext.cend(); ++it) {
            resultKeys.insert(it.key(), it.value());
        }
        // A cancellation the application or the user asked for is no failure to report.
        const bool requestedCancellation = result.status == ActionStatus::cancelled && token.stop_requested();
        // Example: a cancelled action with a stopped token logs at info level and is not reported
        // to the notifier; a timed-out action logs an error.
        const DiagnosticLevel level = failed && !requestedCancellation ? DiagnosticLevel::error : DiagnosticLevel::info;
        const QString message = QStringLiteral("Action finished with status ") + rawValue(result.status) + QStringLiteral(".");
        // Entries are awaited one by one, so they reach the logger in the order of the results.
        co_await logEvent(shared->diagnostics, level, message, resultKeys, DiagnosticCategory::action);
        if (failed) {
            ++failedCount;
            // The notifier is optional; without one, failures are only counted and logged.
            if (shared->actionFailureNotifier && !requestedCancellation) {
                co_await shared->actionFailureNotifier->notifyFailure(result, context);
            }
        }
    }

    auto finishedKeys = runKeys;
    finishedKeys.insert(QStringLiteral("actionCount"), QString::number(results.size()));
    finishedKeys.insert(QStringLiteral("failedActionCount"), QString::number(failedCount));
    // The closing entry summarises the run with the number of actions and how many of them failed.
    co_await logEvent(shared->diagnostics, DiagnosticLevel::info, QStringLiteral("Rule run finished."), finishedKeys);
    // Reaching the end always means ended, whatever the action results were.
    co_return RunEnd::ended;
}

} // namespace varnulo
