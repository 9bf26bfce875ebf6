/*
 * Exercises RuleScheduler from the outside: automatic runs scheduled after a desktop switch,
 * manual applies, the delay before a run, the check capture after it, the choice of desktop
 * configuration, the diagnostics entries each path writes and the failures passed to the notifier.
 * The RuleSchedulerTest fixture builds one scheduler over shared Fake stores, a FakePipeline, a
 * RecordingDiagnosticsLogger, a RecordingNotifier and a ControlledSleep, and each test changes
 * those objects' fields before or while a run goes on. Automatic runs are started with
 * scheduleAutomaticRun and then followed by spinning the event loop through waitUntil and
 * drainEvents. Manual applies are driven to their end with runTask. Later tests link a counter of
 * desktop changes through MonitorLink to check superseding, waiting for earlier runs, reading
 * again and handing captures to the monitor.
 */
#include "Automation/RuleScheduler.h"

#include "Fakes/FakeConfigurationStore.h"
#include "Fakes/FakePipeline.h"
#include "Fakes/FakeSnapshotSource.h"
#include "Fakes/FakeUserSettingsStore.h"
#include "Fakes/Gate.h"
#include "Fakes/RecordingDiagnosticsLogger.h"
#include "Support/Detach.h"
#include "Support/UuidText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>

#include <deque>

using namespace varnulo;
using varnulo::test::FakeConfigurationStore;
using varnulo::test::FakePipeline;
using varnulo::test::FakeSnapshotSource;
using varnulo::test::FakeUserSettingsStore;
using varnulo::test::RecordingDiagnosticsLogger;
using varnulo::test::runTask;
using varnulo::test::waitUntil;

namespace {

// The single display used by every snapshot and target, so every target's display matches the
// snapshot's.
const DisplayUUID display{QStringLiteral("DISPLAY-1")};
// Default Space of every target from makeTarget and of every desktop from makeDesktop; a run only
// proceeds while this Space shows.
const SpaceUUID targetSpace{QStringLiteral("11111111-1111-1111-1111-111111111111")};
// A second regular desktop, used wherever the check or the switch snapshot must show something
// other than the target.
const SpaceUUID otherSpace{QStringLiteral("22222222-2222-2222-2222-222222222222")};

// A snapshot of one display whose current Space is `current` (of the given kind).
SpaceInventorySnapshot snapshotShowing(const std::optional<SpaceUUID>& current, SpaceKind kind = SpaceKind::regularDesktop,
                                       std::optional<ManagedSpaceID> managedID = ManagedSpaceID{1})
{
    // Every snapshot has one display and exactly one Space, marked current, so what "shows" is
    // decided by the arguments alone.
    SpaceInventorySnapshot snapshot;
    snapshot.capturedAt = QDateTime::currentDateTimeUtc();
    snapshot.activeMenuBarDisplayUUID = display;
    snapshot.displays.append(DisplaySnapshot{display, QStringLiteral("Screen"), true, true});
    SpaceSnapshot space;
    // May be nullopt: VerificationComparesOnlyTheSpaceOfTheTargetDisplay uses that for a Space
    // without UUID, which must not count as the target.
    space.uuid = current;
    space.managedSpaceID = managedID;
    space.displayUUID = display;
    space.kind = kind;
    space.displayOrder = 1;
    // Only regular desktops get a global regular desktop order; a full-screen Space built here
    // keeps it unset.
    if (kind == SpaceKind::regularDesktop) {
        space.globalRegularDesktopOrder = 1;
    }
    // The one Space is current for its display; the tests rely on this flag to say which Space is
    // showing.
    space.isCurrentForDisplay = true;
    snapshot.spaces.append(space);
    return snapshot;
}

// Every target names targetSpace on display with both orders at 1; only the reason differs, and it
// becomes the run's trigger, as checked where context.trigger is compared.
ActiveDesktopTarget makeTarget(ActiveDesktopReason reason)
{
    ActiveDesktopTarget target;
    target.spaceUUID = targetSpace;
    target.displayUUID = display;
    target.globalRegularDesktopOrder = 1;
    target.displayOrder = 1;
    target.reason = reason;
    return target;
}

// Defaults give the case that runs: bound to targetSpace, live and applySettings. Passing
// std::nullopt gives a desktop bound to no Space.
DesktopConfiguration makeDesktop(const QString& name, std::optional<SpaceUUID> space = targetSpace,
                                 DesktopAvailability availability = DesktopAvailability::live,
                                 DesktopMode mode = DesktopMode::applySettings)
{
    DesktopConfiguration desktop;
    // A fresh ID per call, so two desktops with the same name and Space still compare unequal;
    // ChoosesTheDesktopOfTheTargetSpace depends on that to tell which one ran.
    desktop.id = DesktopConfigurationID::generate();
    desktop.spaceUUID = std::move(space);
    desktop.availability = availability;
    desktop.name = name;
    desktop.mode = mode;
    return desktop;
}

// A built-in action result named "<id> name"; the status alone decides its log level and whether
// it is notified.
ActionResult makeResult(const QString& id, ActionStatus status)
{
    ActionResult result;
    result.actionID = id;
    result.actionName = id + QStringLiteral(" name");
    result.actionType = ActionType::builtIn;
    result.status = status;
    result.startedAt = QDateTime::currentDateTimeUtc();
    // Start and finish are the same instant, so the result has no duration.
    result.finishedAt = result.startedAt;
    return result;
}

// Keeps every failure notification with its run context, in call order; tests read calls to see
// which statuses were notified and with which context.
class RecordingNotifier final : public ActionFailureNotifying {
public:
    // Each pair is the notified result and the context of the run it came from.
    QList<std::pair<ActionResult, RuleRunContext>> calls;
    // While set, each call waits for `released`: a run stays among those applying after its actions.
    bool hold = false;
    // Set from a QTimer in TheNewerRunNamesAGiveUpWhetherItCameBeforeOrDuringItsWait, only once
    // the newer run has logged that it waits.
    bool released = false;

    // The result is recorded before any hold, so calls counts a notification even while that
    // notification is still held.
    QCoro::Task<> notifyFailure(ActionResult result, RuleRunContext context) override
    {
        calls.append({result, context});
        // Polls every 2 ms with an empty stop token, so nothing but released ends the wait; a
        // cancelled run cannot cut it short.
        while (hold && !released) {
            co_await sleepFor(std::chrono::milliseconds(2), std::stop_token());
        }
    }
};

// A sleep the test controls: it records every request and either finishes at once or waits
// for a release (or a stop request).
class ControlledSleep {
public:
    // Each requested duration in nanoseconds, in order; SetUp's 300 ms shows up as 300'000'000.
    QList<std::chrono::nanoseconds> requests;
    // When false each sleep returns at once; when true it waits for release() or for the run's
    // stop request.
    bool holdUntilReleased = false;
    // When set, the next sleep throws Error with this text before waiting, which
    // FailingSleepEndsTheRunBeforeExecution uses.
    std::optional<QString> failure;

    // The returned function keeps a raw this, so the ControlledSleep must outlive the scheduler;
    // the fixture declares sleep before scheduler, so the scheduler is destroyed first.
    RuleScheduler::SleepFunction function()
    {
        return [this](std::chrono::nanoseconds duration, std::stop_token token) -> QCoro::Task<SleepOutcome> {
            // The coroutine is a static function taking self as a parameter, so the pointer is
            // copied into the coroutine frame and does not depend on the lambda object, which may
            // be gone when the task resumes.
            return sleep(this, duration, std::move(token));
        };
    }

    void release() { m_released = true; }

private:
    static QCoro::Task<SleepOutcome> sleep(ControlledSleep* self, std::chrono::nanoseconds duration, std::stop_token token)
    {
        // Recorded before the failure check, so a sleep that throws still counts as one request.
        self->requests.append(duration);
        if (self->failure) {
            throw Error(*self->failure);
        }
        if (!self->holdUntilReleased) {
            // Without a hold the outcome only reflects a stop already requested when the sleep
            // began.
            co_return token.stop_requested() ? SleepOutcome::cancelled : SleepOutcome::completed;
        }
        // Polls m_released every 2 ms with the run's token; a stop request ends the wait as
        // cancelled, which is how a superseded run leaves its delay.
        while (!self->m_released) {
            const SleepOutcome outcome = co_await sleepFor(std::chrono::milliseconds(2), token);
            if (outcome == SleepOutcome::cancelled) {
                co_return SleepOutcome::cancelled;
            }
        }
        co_return SleepOutcome::completed;
    }

    // Never reset: after one release() every later held sleep of the same object also finishes at
    // once.
    bool m_released = false;
};

// Fixture: all collaborators are shared and public to the tests, so a test can change their fields
// after the scheduler holds them, or replace them and build a new scheduler.
class RuleSchedulerTest : public ::testing::Test {
protected:
    // Defaults under which an automatic run goes through: onboarding done, not paused, a 300 ms
    // delay, and one live desktop bound to targetSpace.
    void SetUp() override
    {
        settings->settings.onboardingCompleted = true;
        settings->settings.automationPaused = false;
        settings->settings.postSwitchDelayMilliseconds = 300;
        desktop = makeDesktop(QStringLiteral("Work"));
        store->stored.desktops = {desktop};
        // The scheduler only reads the configuration, within the same turn.
        store->answerOnNextTurn = false;
        store->writesAllowed = false;
        inventory->repeatLastResult = true;
        inventory->answerOnNextTurn = false;
        // Changes are not followed here: only the captures say what shows.
        scheduler = std::make_unique<RuleScheduler>(store, settings, inventory, pipeline, logger, notifier,
                                                    RuleScheduler::MonitorLink{}, ActiveDesktopResolver{}, sleep.function());
    }

    // Waits until the scheduled run has ended and every posted entry is written.
    void waitForIdle(const QString& lastMessage)
    {
        // On timeout the assertion prints every logged message joined with " | ". An ASSERT in
        // this helper only leaves the helper, not the calling test.
        ASSERT_TRUE(waitUntil([&] { return !scheduler->hasPendingRun() && logger->contains(lastMessage); }))
            << logger->messages().join(QStringLiteral(" | ")).toStdString();
        // Runs the events still queued, so entries posted by the ending run are in the logger
        // before the test reads it.
        ASSERT_TRUE(varnulo::test::drainEvents());
    }

    // The target's own diagnostics keys plus runID: the context expected on scheduler entries. A
    // manual apply refused before it gets a run passes "none".
    QMap<QString, QString> targetKeys(const ActiveDesktopTarget& target, const QString& runID) const
    {
        auto keys = target.diagnosticsContext();
        keys.insert(QStringLiteral("runID"), runID);
        return keys;
    }

    // Every collaborator is a shared_ptr, so the same object can be handed to the scheduler and
    // read or changed by the test.
    std::shared_ptr<FakeConfigurationStore> store = std::make_shared<FakeConfigurationStore>();
    std::shared_ptr<FakeUserSettingsStore> settings = std::make_shared<FakeUserSettingsStore>();
    std::shared_ptr<FakeSnapshotSource> inventory =
        std::make_shared<FakeSnapshotSource>(SpaceInventoryCaptureResult::success(snapshotShowing(targetSpace)));
    std::shared_ptr<FakePipeline> pipeline = std::make_shared<FakePipeline>();
    std::shared_ptr<RecordingDiagnosticsLogger> logger = std::make_shared<RecordingDiagnosticsLogger>();
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    // Declared before scheduler so that, with members destroyed in reverse order, the scheduler is
    // gone before the sleep its function points at.
    ControlledSleep sleep;
    DesktopConfiguration desktop;
    // Built in SetUp; several tests replace it, and the assignment destroys the previous
    // scheduler.
    std::unique_ptr<RuleScheduler> scheduler;
};

TEST_F(RuleSchedulerTest, CancellingWithNothingPendingWritesNothing)
{
    // With nothing scheduled, cancelling writes no entry and leaves no run ID behind.
    scheduler->cancelCurrentRun(RuleRunCancellationReason::appTerminating);
    ASSERT_TRUE(varnulo::test::drainEvents());
    EXPECT_TRUE(logger->events().isEmpty());
    EXPECT_FALSE(scheduler->currentRunID().has_value());
    EXPECT_FALSE(scheduler->hasPendingRun());
}

TEST_F(RuleSchedulerTest, ScheduledRunWaitsChecksAgainAndRunsTheDesktop)
{
    pipeline->results = {makeResult(QStringLiteral("dockVisibility"), ActionStatus::success)};
    const auto target = makeTarget(ActiveDesktopReason::automaticSwitch);
    // The run is only set up here; its delay, check and actions happen in later turns of the event
    // loop.
    scheduler->scheduleAutomaticRun(target, snapshotShowing(targetSpace), 0);

    // Returns before any of the run's work.
    ASSERT_TRUE(scheduler->currentRunID().has_value());
    const QString runID = uuidText(*scheduler->currentRunID());
    EXPECT_TRUE(scheduler->hasPendingRun());
    EXPECT_TRUE(logger->events().isEmpty());
    EXPECT_TRUE(sleep.requests.isEmpty());
    // The settings have not even been read yet, so the delay is read inside the run task, not in
    // scheduleAutomaticRun.
    EXPECT_EQ(settings->loadCount, 0);

    waitForIdle(QStringLiteral("Rule run finished."));
    EXPECT_EQ(logger->messages(),
              (QStringList{QStringLiteral("Automatic rule run scheduled."), QStringLiteral("Automatic rule run delay started."),
                           QStringLiteral("Rule run started."), QStringLiteral("Action finished with status success."),
                           QStringLiteral("Rule run finished.")}));
    ASSERT_EQ(sleep.requests.size(), 1);
    // The 300 ms postSwitchDelayMilliseconds from SetUp, turned into nanoseconds for the sleep
    // function.
    EXPECT_EQ(sleep.requests.first(), std::chrono::nanoseconds(300'000'000));
    // Exactly one check capture, with reason activeSpaceChanged, is made after the delay.
    EXPECT_EQ(inventory->reasons, QList<InventoryRefreshReason>{InventoryRefreshReason::activeSpaceChanged});

    const auto scheduled = *logger->find(QStringLiteral("Automatic rule run scheduled."));
    EXPECT_EQ(scheduled.level, DiagnosticLevel::info);
    EXPECT_EQ(scheduled.category, DiagnosticCategory::scheduler);
    // The scheduled entry carries the target's keys and the run ID, and no others.
    EXPECT_EQ(scheduled.context, targetKeys(target, runID));
    auto delayKeys = targetKeys(target, runID);
    // The delay entry adds delayMilliseconds as text, here "300".
    delayKeys.insert(QStringLiteral("delayMilliseconds"), QStringLiteral("300"));
    EXPECT_EQ(logger->find(QStringLiteral("Automatic rule run delay started."))->context, delayKeys);

    ASSERT_EQ(pipeline->calls.size(), 1);
    const RuleRunContext& context = pipeline->calls.first().context;
    EXPECT_EQ(uuidText(context.runID), runID);
    EXPECT_EQ(context.target, target);
    EXPECT_EQ(context.desktopConfigurationID, desktop.id);
    EXPECT_EQ(context.trigger, ActiveDesktopReason::automaticSwitch);
    // The pipeline gets the very desktop configuration from the store, compared field by field.
    EXPECT_EQ(pipeline->calls.first().desktop, desktop);

    const auto started = *logger->find(QStringLiteral("Rule run started."));
    // The start entry's context is what runDiagnosticsContext builds from the context given to the
    // pipeline and the desktop's name.
    EXPECT_EQ(started.context, RuleScheduler::runDiagnosticsContext(context, desktop.name));
    EXPECT_EQ(started.context.value(QStringLiteral("trigger")), QStringLiteral("automaticSwitch"));

    // Once the run ends, both the run ID and the pending flag are cleared.
    EXPECT_FALSE(scheduler->currentRunID().has_value());
    EXPECT_FALSE(scheduler->hasPendingRun());

    // After a normal end there is nothing left to cancel.
    logger->clear();
    scheduler->cancelCurrentRun(RuleRunCancellationReason::appTerminating);
    ASSERT_TRUE(varnulo::test::drainEvents());
    EXPECT_TRUE(logger->events().isEmpty());
}

TEST_F(RuleSchedulerTest, NewerSwitchSupersedesThePendingRun)
{
    // The first run stays in its delay until the test releases the sleep.
    sleep.holdUntilReleased = true;
    const auto target = makeTarget(ActiveDesktopReason::automaticSwitch);
    scheduler->scheduleAutomaticRun(target, snapshotShowing(targetSpace), 0);
    const QString firstID = uuidText(*scheduler->currentRunID());
    // Waiting for the first sleep request makes sure the first run is already inside its delay
    // when the second switch comes.
    ASSERT_TRUE(waitUntil([&] { return sleep.requests.size() == 1; }));

    // Same target again: superseding depends on the new switch, not on a different Space.
    scheduler->scheduleAutomaticRun(target, snapshotShowing(targetSpace), 0);
    const QUuid secondUuid = *scheduler->currentRunID();
    const QString secondID = uuidText(secondUuid);
    // Each schedule gives a new run ID.
    ASSERT_NE(firstID, secondID);

    ASSERT_TRUE(waitUntil([&] { return logger->contains(QStringLiteral("Automatic rule run cancelled before execution.")); }));
    // The second run requests its own sleep, which stays held like the first.
    ASSERT_TRUE(waitUntil([&] { return sleep.requests.size() == 2; }));
    // The first task's end leaves the second run's state alone.
    EXPECT_EQ(scheduler->currentRunID(), secondUuid);
    EXPECT_TRUE(scheduler->hasPendingRun());

    // The cancellation is a warning whose context has only the reason and the cancelled run's ID.
    const auto cancelled = *logger->find(QStringLiteral("Rule run cancelled."));
    EXPECT_EQ(cancelled.level, DiagnosticLevel::warning);
    EXPECT_EQ(cancelled.context, (QMap<QString, QString>{{QStringLiteral("reason"), QStringLiteral("newerDesktopBecameActive")},
                                                          {QStringLiteral("runID"), firstID}}));
    EXPECT_EQ(logger->find(QStringLiteral("Automatic rule run cancelled before execution."))->context,
              targetKeys(target, firstID));

    // One release ends every held sleep from now on, so the second run's delay finishes.
    sleep.release();
    waitForIdle(QStringLiteral("Rule run finished."));
    // Only the second run reached the pipeline, under its own run ID.
    ASSERT_EQ(pipeline->calls.size(), 1);
    EXPECT_EQ(uuidText(pipeline->calls.first().context.runID), secondID);

    // The posted entries keep their order: the old run's cancellation, then the new run's schedule.
    const QStringList messages = logger->messages();
    EXPECT_LT(messages.indexOf(QStringLiteral("Rule run cancelled.")),
              messages.lastIndexOf(QStringLiteral("Automatic rule run scheduled.")));
    // Both switches wrote their scheduled entry; the first run was cancelled, not dropped
    // silently.
    EXPECT_EQ(logger->count(QStringLiteral("Automatic rule run scheduled.")), 2);
}

TEST_F(RuleSchedulerTest, DelayOfZeroOrBelowMakesNoSleep)
{
    // Both zero and a negative delay skip the sleep, and the delay entry shows "0" for both, so a
    // negative setting is not written as it stands.
    for (const qint64 configured : {qint64(0), qint64(-5)}) {
        SCOPED_TRACE(configured);
        logger->clear();
        // Cleared each pass, because the scheduler and logger are shared across both passes.
        sleep.requests.clear();
        settings->settings.postSwitchDelayMilliseconds = configured;
        scheduler->scheduleAutomaticRun(makeTarget(ActiveDesktopReason::automaticSwitch), snapshotShowing(targetSpace), 0);
        waitForIdle(QStringLiteral("Rule run finished."));
        EXPECT_TRUE(sleep.requests.isEmpty());
        EXPECT_EQ(logger->find(QStringLiteral("Automatic rule run delay started."))->context.value(QStringLiteral("delayMilliseconds")),
                  QStringLiteral("0"));
    }
}

TEST_F(RuleSchedulerTest, RunCancelledBeforeItsFirstTurnStopsAfterADelayOfZero)
{
    // With no sleep, the check after the delay still sees the cancellation.
    settings->settings.postSwitchDelayMilliseconds = 0;
    // The run's task has not started yet when the cancellation below comes.
    scheduler->scheduleAutomaticRun(makeTarget(ActiveDesktopReason::automaticSwitch), snapshotShowing(targetSpace), 0);
    const QString runID = uuidText(*scheduler->currentRunID());
    // Cancelled in the same turn as scheduling; the run still writes its entry before execution,
    // with the same run ID.
    scheduler->cancelCurrentRun(RuleRunCancellationReason::appTerminating);
    ASSERT_TRUE(waitUntil([&] { return logger->contains(QStringLiteral("Automatic rule run cancelled before execution.")); }));
    ASSERT_TRUE(varnulo::test::drainEvents());
    // No sleep was requested, so the cancellation was seen without any delay.
    EXPECT_TRUE(sleep.requests.isEmpty());
    EXPECT_TRUE(pipeline->calls.isEmpty());
    EXPECT_EQ(logger->find(QStringLiteral("Automatic rule run cancelled before execution."))->context.value(QStringLiteral("runID")),
              runID);
}

TEST_F(RuleSchedulerTest, PausingDuringTheDelayCancelsTheRun)
{
    sleep.holdUntilReleased = true;
    const auto target = makeTarget(ActiveDesktopReason::automaticSwitch);
    scheduler->scheduleAutomaticRun(target, snapshotShowing(targetSpace), 0);
    const QString runID = uuidText(*scheduler->currentRunID());
    ASSERT_TRUE(waitUntil([&] { return sleep.requests.size() == 1; }));

    // Pausing takes effect at once: the pending flag and run ID are cleared before any event runs.
    scheduler->setPaused(true);
    EXPECT_TRUE(scheduler->isPaused());
    EXPECT_FALSE(scheduler->hasPendingRun());
    EXPECT_FALSE(scheduler->currentRunID().has_value());
    ASSERT_TRUE(waitUntil([&] { return logger->contains(QStringLiteral("Automatic rule run cancelled before execution.")); }));
    // The cancellation names automationPaused and the run it ended.
    EXPECT_EQ(logger->find(QStringLiteral("Rule run cancelled."))->context,
              (QMap<QString, QString>{{QStringLiteral("reason"), QStringLiteral("automationPaused")},
                                      {QStringLiteral("runID"), runID}}));
    ASSERT_TRUE(varnulo::test::drainEvents());
    EXPECT_TRUE(pipeline->calls.isEmpty());
    // No check capture was made, so the run stopped in its delay.
    EXPECT_TRUE(inventory->reasons.isEmpty());

    // Un-pausing only clears the flag.
    logger->clear();
    // Unpausing writes no entry and does not bring back the cancelled run.
    scheduler->setPaused(false);
    ASSERT_TRUE(varnulo::test::drainEvents());
    EXPECT_FALSE(scheduler->isPaused());
    EXPECT_TRUE(logger->events().isEmpty());
}

TEST_F(RuleSchedulerTest, PausedAutomationSkipsSwitchesButNotManualApplies)
{
    // setting is the stored automationPaused, flag is setPaused; either one alone pauses automatic
    // runs.
    struct Case {
        const char* name;
        bool setting;
        bool flag;
    };
    for (const Case& pause : {Case{"setting", true, false}, Case{"flag", false, true}}) {
        SCOPED_TRACE(pause.name);
        logger->clear();
        pipeline->calls.clear();
        settings->settings.automationPaused = pause.setting;
        // Also clears a flag left by an earlier pass, so each case has only one of the two pauses
        // on.
        scheduler->setPaused(pause.flag);

        scheduler->scheduleAutomaticRun(makeTarget(ActiveDesktopReason::automaticSwitch), snapshotShowing(targetSpace), 0);
        // The scheduled entry is still written; only the run's work is skipped, with no delay and
        // no pipeline call.
        waitForIdle(QStringLiteral("Automatic rule run skipped because automation is paused."));
        EXPECT_EQ(logger->messages(), (QStringList{QStringLiteral("Automatic rule run scheduled."),
                                                   QStringLiteral("Automatic rule run skipped because automation is paused.")}));
        EXPECT_TRUE(sleep.requests.isEmpty());
        EXPECT_TRUE(pipeline->calls.isEmpty());

        logger->clear();
        // A manual apply ignores both pauses and runs with trigger manualApply. runTask drives the
        // apply to its end.
        runTask(scheduler->applyManually(makeTarget(ActiveDesktopReason::manualApply), snapshotShowing(targetSpace)));
        EXPECT_TRUE(logger->contains(QStringLiteral("Rule run finished.")))
            << logger->messages().join(QStringLiteral(" | ")).toStdString();
        ASSERT_EQ(pipeline->calls.size(), 1);
        EXPECT_EQ(pipeline->calls.first().context.trigger, ActiveDesktopReason::manualApply);
    }
}

TEST_F(RuleSchedulerTest, IncompleteOnboardingSkipsTheAutomaticRun)
{
    settings->settings.onboardingCompleted = false;
    const auto target = makeTarget(ActiveDesktopReason::automaticSwitch);
    scheduler->scheduleAutomaticRun(target, snapshotShowing(targetSpace), 0);
    // A run ID is assigned even for a run that will be skipped, and the skip entry carries it.
    const QString runID = uuidText(*scheduler->currentRunID());
    // The automatic run is skipped before its delay: no sleep is requested.
    waitForIdle(QStringLiteral("Automatic rule run skipped because onboarding is incomplete."));
    EXPECT_EQ(logger->find(QStringLiteral("Automatic rule run skipped because onboarding is incomplete."))->context,
              targetKeys(target, runID));
    EXPECT_TRUE(sleep.requests.isEmpty());
    EXPECT_TRUE(pipeline->calls.isEmpty());
}

TEST_F(RuleSchedulerTest, IncompleteOnboardingRefusesTheManualApply)
{
    settings->settings.onboardingCompleted = false;
    runTask(scheduler->applyManually(makeTarget(ActiveDesktopReason::manualApply), snapshotShowing(targetSpace)));
    // The manual apply is refused with a single warning and no start entry.
    EXPECT_EQ(logger->messages(), QStringList{QStringLiteral("Rule run skipped because onboarding is incomplete.")});
    EXPECT_EQ(logger->events().first().level, DiagnosticLevel::warning);
    EXPECT_TRUE(pipeline->calls.isEmpty());
}

TEST_F(RuleSchedulerTest, FailedVerificationCaptureFallsBackToTheSwitchSnapshot)
{
    SpaceInventoryFailure failure;
    failure.kind = SpaceInventoryFailureKind::noDisplays;
    failure.message = QStringLiteral("No displays.");
    failure.macOSVersion = QStringLiteral("test");
    // rawDetails goes into the capture's diagnostics context, compared against the warning below.
    failure.rawDetails = {{QStringLiteral("reason"), QStringLiteral("activeSpaceChanged")}};
    const auto failed = SpaceInventoryCaptureResult::failure(failure);

    // With a failed check the switch's own snapshot decides: it runs when that snapshot shows the
    // target, and is skipped otherwise.
    for (const bool targetCurrentInSwitchSnapshot : {true, false}) {
        SCOPED_TRACE(targetCurrentInSwitchSnapshot);
        logger->clear();
        pipeline->calls.clear();
        // The next capture, the check after the delay, answers with the failure.
        inventory->immediateResults = {failed};
        scheduler->scheduleAutomaticRun(makeTarget(ActiveDesktopReason::automaticSwitch),
                                        snapshotShowing(targetCurrentInSwitchSnapshot ? targetSpace : otherSpace), 0);
        const QString last = targetCurrentInSwitchSnapshot
            ? QStringLiteral("Rule run finished.")
            : QStringLiteral("Automatic rule run skipped because target is no longer current.");
        waitForIdle(last);
        const auto warning = *logger->find(QStringLiteral("Rule verification inventory failed; using switch snapshot."));
        EXPECT_EQ(warning.level, DiagnosticLevel::warning);
        // The warning carries only the failed capture's keys; it has no runID, as the next line
        // checks.
        EXPECT_EQ(warning.context, failed.diagnosticsContext());
        EXPECT_FALSE(warning.context.contains(QStringLiteral("runID")));
        EXPECT_EQ(pipeline->calls.size(), targetCurrentInSwitchSnapshot ? 1 : 0);
    }
}

TEST_F(RuleSchedulerTest, VerificationComparesOnlyTheSpaceOfTheTargetDisplay)
{
    struct Case {
        const char* name;
        SpaceInventorySnapshot verified;
        bool runs;
    };
    // A different managedSpaceID with the same UUID still runs, so the check compares Space UUIDs;
    // a full-screen Space, another desktop or a Space without UUID do not.
    const QList<Case> cases = {
        {"same Space with another managed number", snapshotShowing(targetSpace, SpaceKind::regularDesktop, ManagedSpaceID{9}), true},
        {"a full-screen Space", snapshotShowing(SpaceUUID{QStringLiteral("FULL")}, SpaceKind::fullscreen), false},
        {"another desktop", snapshotShowing(otherSpace), false},
        {"a Space without UUID", snapshotShowing(std::nullopt), false},
    };
    // Each case's capture is answered at once through immediateResults; the switch snapshot always
    // shows the target.
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        logger->clear();
        pipeline->calls.clear();
        inventory->immediateResults = {SpaceInventoryCaptureResult::success(testCase.verified)};
        const auto target = makeTarget(ActiveDesktopReason::automaticSwitch);
        scheduler->scheduleAutomaticRun(target, snapshotShowing(targetSpace), 0);
        const QString runID = uuidText(*scheduler->currentRunID());
        const QString last = testCase.runs ? QStringLiteral("Rule run finished.")
                                           : QStringLiteral("Automatic rule run skipped because target is no longer current.");
        waitForIdle(last);
        EXPECT_EQ(pipeline->calls.size(), testCase.runs ? 1 : 0);
        if (!testCase.runs) {
            EXPECT_EQ(logger->find(last)->context, targetKeys(target, runID));
        }
    }
}

TEST_F(RuleSchedulerTest, ManualApplyCancelsThePendingRunEvenWhenItRefuses)
{
    sleep.holdUntilReleased = true;
    scheduler->scheduleAutomaticRun(makeTarget(ActiveDesktopReason::automaticSwitch), snapshotShowing(targetSpace), 0);
    const QString scheduledID = uuidText(*scheduler->currentRunID());
    ASSERT_TRUE(waitUntil([&] { return sleep.requests.size() == 1; }));

    const auto manualTarget = makeTarget(ActiveDesktopReason::manualApply);
    // The switch snapshot given to the manual apply shows otherSpace, so the apply is refused, yet
    // it still cancelled the pending automatic run.
    runTask(scheduler->applyManually(manualTarget, snapshotShowing(otherSpace)));
    EXPECT_FALSE(scheduler->hasPendingRun());
    ASSERT_TRUE(waitUntil([&] { return logger->contains(QStringLiteral("Automatic rule run cancelled before execution.")); }));

    // The pending run was cancelled with reason userRequested.
    EXPECT_EQ(logger->find(QStringLiteral("Rule run cancelled."))->context,
              (QMap<QString, QString>{{QStringLiteral("reason"), QStringLiteral("userRequested")},
                                      {QStringLiteral("runID"), scheduledID}}));
    const auto refused = *logger->find(QStringLiteral("Manual apply skipped because target is not current."));
    EXPECT_EQ(refused.level, DiagnosticLevel::warning);
    // The refusal has no run, so runID is "none".
    EXPECT_EQ(refused.context, targetKeys(manualTarget, QStringLiteral("none")));
    // No new capture for a manual apply.
    EXPECT_TRUE(inventory->reasons.isEmpty());
    EXPECT_TRUE(pipeline->calls.isEmpty());
}

TEST_F(RuleSchedulerTest, ManualRunIsNotReachedBySchedulerCancellation)
{
    // The pipeline keeps its call open until its stop token is stopped, so the run can be
    // cancelled during its actions.
    pipeline->waitForCancellation = true;
    pipeline->results = {makeResult(QStringLiteral("dockVisibility"), ActionStatus::success)};
    std::stop_source caller;
    auto task = scheduler->applyManually(makeTarget(ActiveDesktopReason::manualApply), snapshotShowing(targetSpace),
                                         caller.get_token());
    ASSERT_TRUE(waitUntil([&] { return pipeline->calls.size() == 1; }));
    // Neither cancelCurrentRun nor pausing reaches a manual run: its pipeline token stays
    // unstopped.
    scheduler->cancelCurrentRun(RuleRunCancellationReason::appTerminating);
    scheduler->setPaused(true);
    ASSERT_TRUE(varnulo::test::drainEvents());
    EXPECT_FALSE(pipeline->calls.first().token.stop_requested());

    // Only the caller's own stop source stops a manual run; the pipeline then sees the stop
    // request.
    caller.request_stop();
    runTask(std::move(task));
    EXPECT_TRUE(pipeline->sawStopRequest);
    // Quitting cancelled it: information, not a failure to notify.
    const auto cancelled = logger->find(QStringLiteral("Action finished with status cancelled."));
    ASSERT_TRUE(cancelled.has_value());
    // The cancelled action is an info entry, not an error, and is not notified.
    EXPECT_EQ(cancelled->level, DiagnosticLevel::info);
    EXPECT_TRUE(notifier->calls.isEmpty());
    // No "Rule run cancelled." entry: that entry belongs to cancellations made through the
    // scheduler.
    EXPECT_FALSE(logger->contains(QStringLiteral("Rule run cancelled.")));
}

TEST_F(RuleSchedulerTest, ManualRunCancelledBeforeTheContextIsBuilt)
{
    std::stop_source caller;
    // The stop is requested before applyManually is even called.
    caller.request_stop();
    const auto target = makeTarget(ActiveDesktopReason::manualApply);
    runTask(scheduler->applyManually(target, snapshotShowing(targetSpace), caller.get_token()));
    // The only entry is a warning, "Rule run cancelled.", with the target's keys and trigger but
    // no reason key; the pipeline is never called.
    ASSERT_EQ(logger->messages(), QStringList{QStringLiteral("Rule run cancelled.")});
    const auto event = logger->events().first();
    EXPECT_EQ(event.level, DiagnosticLevel::warning);
    EXPECT_EQ(event.context.value(QStringLiteral("trigger")), QStringLiteral("manualApply"));
    EXPECT_TRUE(event.context.contains(QStringLiteral("spaceUUID")));
    EXPECT_FALSE(event.context.contains(QStringLiteral("reason")));
    EXPECT_TRUE(pipeline->calls.isEmpty());
}

TEST_F(RuleSchedulerTest, ChoosesTheDesktopOfTheTargetSpace)
{
    struct Case {
        const char* name;
        QList<DesktopConfiguration> desktops;
        QString message;   // empty: the run starts
        int chosen = -1;   // index of the desktop run
    };
    // Each makeDesktop call gets its own ID, so first and second are told apart though both sit on
    // targetSpace.
    const auto first = makeDesktop(QStringLiteral("First"));
    const auto second = makeDesktop(QStringLiteral("Second"));
    const auto unbound = makeDesktop(QStringLiteral("Unbound"), std::nullopt);
    const auto elsewhere = makeDesktop(QStringLiteral("Elsewhere"), otherSpace);
    const auto placeholder = makeDesktop(QStringLiteral("Placeholder"), targetSpace, DesktopAvailability::placeholder);
    const auto unavailable = makeDesktop(QStringLiteral("Gone"), targetSpace, DesktopAvailability::unavailable);
    const auto idle = makeDesktop(QStringLiteral("Idle"), targetSpace, DesktopAvailability::live, DesktopMode::doNothing);
    // A lowercased target UUID with one more character: a different Space, so it never matches the
    // target.
    const auto lowerCase = makeDesktop(QStringLiteral("Lower"), SpaceUUID{targetSpace.rawValue.toLower() + QStringLiteral("x")});
    // In "later duplicate decides" the last desktop bound to the Space is chosen even when it is
    // unavailable, so the run is skipped as not live instead of falling back to the first.
    const QList<Case> cases = {
        // The reconciler keeps the last of several desktops with one Space live.
        {"last of two with the same Space", {elsewhere, first, second}, {}, 2},
        {"later duplicate decides even when not live", {first, unavailable},
         QStringLiteral("Rule run skipped because Desktop is not live."), 1},
        {"no desktops", {}, QStringLiteral("Rule run skipped because no Desktop configuration exists.")},
        {"desktops without Space or with another", {unbound, elsewhere, lowerCase},
         QStringLiteral("Rule run skipped because no Desktop configuration exists.")},
        {"placeholder", {placeholder}, QStringLiteral("Rule run skipped because Desktop is not live."), 0},
        {"unavailable", {unavailable}, QStringLiteral("Rule run skipped because Desktop is not live."), 0},
        {"do nothing", {idle}, QStringLiteral("Rule run skipped because Desktop is configured to do nothing."), 0},
    };
    // Manual applies keep every case synchronous; the store answers in the same turn, as set in
    // SetUp.
    const auto target = makeTarget(ActiveDesktopReason::manualApply);
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        logger->clear();
        pipeline->calls.clear();
        store->stored.desktops = testCase.desktops;
        runTask(scheduler->applyManually(target, snapshotShowing(targetSpace)));
        // An empty expected message means the run starts, and the chosen index names the desktop
        // the pipeline must get.
        if (testCase.message.isEmpty()) {
            ASSERT_EQ(pipeline->calls.size(), 1);
            EXPECT_EQ(pipeline->calls.first().desktop, testCase.desktops.at(testCase.chosen));
            continue;
        }
        EXPECT_TRUE(pipeline->calls.isEmpty());
        ASSERT_EQ(logger->messages(), QStringList{testCase.message});
        const auto event = logger->events().first();
        EXPECT_EQ(event.level, DiagnosticLevel::warning);
        EXPECT_EQ(event.category, DiagnosticCategory::scheduler);
        auto expected = event.context;
        // runID is generated per run, so it is taken out here and checked on its own below.
        expected.remove(QStringLiteral("runID"));
        auto targetOnly = target.diagnosticsContext();
        // When a desktop was found, even one that is skipped, its name and configuration ID are
        // added to the skip entry; with no desktop only the target's keys remain.
        if (testCase.chosen >= 0) {
            const auto& chosen = testCase.desktops.at(testCase.chosen);
            targetOnly.insert(QStringLiteral("desktopName"), chosen.name);
            targetOnly.insert(QStringLiteral("desktopConfigurationID"), uuidText(chosen.id.rawValue));
        }
        EXPECT_EQ(expected, targetOnly);
        // The skip still has a real run ID: 36 characters of UUID text, not "none".
        EXPECT_NE(event.context.value(QStringLiteral("runID")), QStringLiteral("none"));
        EXPECT_EQ(event.context.value(QStringLiteral("runID")).size(), 36);
    }
}

TEST_F(RuleSchedulerTest, EveryResultIsLoggedAndEveryFailureNotifiedInOrder)
{
    // One result of each status, in this order, to check both the entry levels and which results
    // are notified.
    pipeline->results = {makeResult(QStringLiteral("a"), ActionStatus::success),
                         makeResult(QStringLiteral("b"), ActionStatus::failed),
                         makeResult(QStringLiteral("c"), ActionStatus::skipped),
                         makeResult(QStringLiteral("d"), ActionStatus::cancelled)};
    pipeline->results[1].userMessage = QStringLiteral("It broke.");
    pipeline->results[1].standardOutput = QStringLiteral("out\n");
    pipeline->results[1].exitCode = 3;
    runTask(scheduler->applyManually(makeTarget(ActiveDesktopReason::manualApply), snapshotShowing(targetSpace)));

    ASSERT_EQ(pipeline->calls.size(), 1);
    const RuleRunContext context = pipeline->calls.first().context;
    const auto runKeys = RuleScheduler::runDiagnosticsContext(context, desktop.name);

    const auto events = logger->events();
    // Six entries: the start, one per action result in order, and the finish.
    ASSERT_EQ(events.size(), 6);
    // Cancelled is an error here because no cancellation was asked for; compare
    // CancellationDuringTheActionsReachesThePipelineAndResultsAreStillHandled, where it is info.
    const QList<std::pair<QString, DiagnosticLevel>> expected = {
        {QStringLiteral("Action finished with status success."), DiagnosticLevel::info},
        {QStringLiteral("Action finished with status failed."), DiagnosticLevel::error},
        {QStringLiteral("Action finished with status skipped."), DiagnosticLevel::info},
        {QStringLiteral("Action finished with status cancelled."), DiagnosticLevel::error},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // i + 1 skips the start entry.
        const auto& event = events.at(i + 1);
        EXPECT_EQ(event.message, expected.at(i).first);
        EXPECT_EQ(event.level, expected.at(i).second);
        EXPECT_EQ(event.category, DiagnosticCategory::action);
        // Each action entry is the run's keys overlaid with the result's keys; insert replaces any
        // key both have.
        auto keys = runKeys;
        const auto resultKeys = pipeline->results.at(i).diagnosticsContext();
        for (auto it = resultKeys.cbegin(); it != resultKeys.cend(); ++it) {
            keys.insert(it.key(), it.value());
        }
        EXPECT_EQ(event.context, keys);
    }
    EXPECT_EQ(events.at(2).context.value(QStringLiteral("exitCode")), QStringLiteral("3"));
    EXPECT_EQ(events.at(2).context.value(QStringLiteral("userMessage")), QStringLiteral("It broke."));

    // Only the failed and the cancelled result are notified, in the order they came, each with the
    // run's context.
    ASSERT_EQ(notifier->calls.size(), 2);
    EXPECT_EQ(notifier->calls.at(0).first, pipeline->results.at(1));
    EXPECT_EQ(notifier->calls.at(1).first, pipeline->results.at(3));
    EXPECT_EQ(notifier->calls.at(0).second, context);

    const auto finished = events.last();
    EXPECT_EQ(finished.message, QStringLiteral("Rule run finished."));
    EXPECT_EQ(finished.level, DiagnosticLevel::info);
    // The finish counts 4 actions, 2 of them failed: the failed and the unrequested cancelled
    // result both count.
    EXPECT_EQ(finished.context.value(QStringLiteral("actionCount")), QStringLiteral("4"));
    EXPECT_EQ(finished.context.value(QStringLiteral("failedActionCount")), QStringLiteral("2"));
}

// With no results only the start and finish are written, both counts are "0", and nothing is
// notified.
TEST_F(RuleSchedulerTest, RunWithoutResultsFinishesWithZeroCounts)
{
    runTask(scheduler->applyManually(makeTarget(ActiveDesktopReason::manualApply), snapshotShowing(targetSpace)));
    EXPECT_EQ(logger->messages(), (QStringList{QStringLiteral("Rule run started."), QStringLiteral("Rule run finished.")}));
    const auto finished = *logger->find(QStringLiteral("Rule run finished."));
    EXPECT_EQ(finished.context.value(QStringLiteral("actionCount")), QStringLiteral("0"));
    EXPECT_EQ(finished.context.value(QStringLiteral("failedActionCount")), QStringLiteral("0"));
    EXPECT_TRUE(notifier->calls.isEmpty());
}

TEST_F(RuleSchedulerTest, FailedConfigurationLoadEndsTheRun)
{
    // The configuration load fails with this text, which appears as the error key of the failure
    // entry.
    store->failLoadWith = QStringLiteral("The configuration could not be read.");
    const auto target = makeTarget(ActiveDesktopReason::automaticSwitch);
    // No delay, so the run reaches the load without any sleep.
    settings->settings.postSwitchDelayMilliseconds = 0;
    scheduler->scheduleAutomaticRun(target, snapshotShowing(targetSpace), 0);
    const QString runID = uuidText(*scheduler->currentRunID());
    waitForIdle(QStringLiteral("Rule run failed."));
    const auto failed = *logger->find(QStringLiteral("Rule run failed."));
    EXPECT_EQ(failed.level, DiagnosticLevel::error);
    auto expected = targetKeys(target, runID);
    expected.insert(QStringLiteral("error"), QStringLiteral("The configuration could not be read."));
    EXPECT_EQ(failed.context, expected);
    EXPECT_TRUE(pipeline->calls.isEmpty());
}

TEST_F(RuleSchedulerTest, FailingSleepEndsTheRunBeforeExecution)
{
    // The sleep throws, so the run fails in its delay with the error text in the entry.
    sleep.failure = QStringLiteral("The clock is gone.");
    const auto target = makeTarget(ActiveDesktopReason::automaticSwitch);
    scheduler->scheduleAutomaticRun(target, snapshotShowing(targetSpace), 0);
    const QString runID = uuidText(*scheduler->currentRunID());
    waitForIdle(QStringLiteral("Automatic rule run failed before execution."));
    const auto failed = *logger->find(QStringLiteral("Automatic rule run failed before execution."));
    EXPECT_EQ(failed.level, DiagnosticLevel::error);
    auto expected = targetKeys(target, runID);
    expected.insert(QStringLiteral("error"), QStringLiteral("The clock is gone."));
    EXPECT_EQ(failed.context, expected);
    // The run never reached its check capture.
    EXPECT_TRUE(inventory->reasons.isEmpty());
    EXPECT_TRUE(pipeline->calls.isEmpty());
}

TEST_F(RuleSchedulerTest, CancellationDuringTheActionsReachesThePipelineAndResultsAreStillHandled)
{
    settings->settings.postSwitchDelayMilliseconds = 0;
    // The pipeline stays in its call until the run's token is stopped.
    pipeline->waitForCancellation = true;
    pipeline->results = {makeResult(QStringLiteral("dockVisibility"), ActionStatus::skipped)};
    scheduler->scheduleAutomaticRun(makeTarget(ActiveDesktopReason::automaticSwitch), snapshotShowing(targetSpace), 0);
    ASSERT_TRUE(waitUntil([&] { return pipeline->calls.size() == 1; }));
    // Cancelled while the actions run; the run still finishes and writes every result it gets
    // back.
    scheduler->cancelCurrentRun(RuleRunCancellationReason::appTerminating);
    ASSERT_TRUE(waitUntil([&] { return logger->contains(QStringLiteral("Rule run finished.")); }));
    EXPECT_TRUE(pipeline->sawStopRequest);
    // The cancellation entry names appTerminating.
    EXPECT_EQ(logger->find(QStringLiteral("Rule run cancelled."))->context.value(QStringLiteral("reason")),
              QStringLiteral("appTerminating"));
    // A cancellation that was asked for is logged as information and notified to nobody.
    const auto cancelledAction = logger->find(QStringLiteral("Action finished with status cancelled."));
    ASSERT_TRUE(cancelledAction.has_value());
    EXPECT_EQ(cancelledAction->level, DiagnosticLevel::info);
    EXPECT_EQ(cancelledAction->category, DiagnosticCategory::action);
    EXPECT_EQ(cancelledAction->context.value(QStringLiteral("actionStatus")), QStringLiteral("cancelled"));
    EXPECT_TRUE(notifier->calls.isEmpty());
}

TEST_F(RuleSchedulerTest, RealFailuresOfACancelledRunAreStillErrorsAndNotified)
{
    settings->settings.postSwitchDelayMilliseconds = 0;
    pipeline->waitForCancellation = true;
    const auto stuck = makeResult(QStringLiteral("custom"), ActionStatus::terminationFailed);
    // After the stop the pipeline returns a cancelled result and one whose termination failed.
    pipeline->resultsAfterCancellation = QList<ActionResult>{makeResult(QStringLiteral("dockVisibility"), ActionStatus::cancelled),
                                                             stuck};
    scheduler->scheduleAutomaticRun(makeTarget(ActiveDesktopReason::automaticSwitch), snapshotShowing(targetSpace), 0);
    ASSERT_TRUE(waitUntil([&] { return pipeline->calls.size() == 1; }));
    // Pausing cancels the run during its actions, like cancelCurrentRun.
    scheduler->setPaused(true);
    ASSERT_TRUE(waitUntil([&] { return logger->contains(QStringLiteral("Rule run finished.")); }));
    EXPECT_EQ(logger->find(QStringLiteral("Action finished with status cancelled."))->level, DiagnosticLevel::info);
    EXPECT_EQ(logger->find(QStringLiteral("Action finished with status terminationFailed."))->level, DiagnosticLevel::error);
    // Only the terminationFailed result is notified; the requested cancellation is not.
    ASSERT_EQ(notifier->calls.size(), 1);
    EXPECT_EQ(notifier->calls.first().first, stuck);
}

TEST_F(RuleSchedulerTest, NewRunWaitsForTheSupersededRunBeforeItsFirstAction)
{
    settings->settings.postSwitchDelayMilliseconds = 0;
    pipeline->waitForCancellation = true;
    // After its stop the first run's pipeline call lasts another 300 ms.
    pipeline->lingerAfterCancellation = std::chrono::milliseconds(300);
    pipeline->results = {makeResult(QStringLiteral("dockVisibility"), ActionStatus::success)};
    scheduler->scheduleAutomaticRun(makeTarget(ActiveDesktopReason::automaticSwitch), snapshotShowing(targetSpace), 0);
    ASSERT_TRUE(waitUntil([&] { return pipeline->calls.size() == 1; }));
    // The second switch comes while the first run is still in its actions.
    scheduler->scheduleAutomaticRun(makeTarget(ActiveDesktopReason::automaticSwitch), snapshotShowing(targetSpace), 0);
    ASSERT_TRUE(waitUntil([&] { return pipeline->timeline.size() == 4; }));
    // The second call starts only after the first has ended: the runs never overlap in the
    // pipeline.
    EXPECT_EQ(pipeline->timeline, (QStringList{QStringLiteral("start 1"), QStringLiteral("end 1"), QStringLiteral("start 2"),
                                               QStringLiteral("end 2")}));
    // The old run's last entry comes before the new run starts.
    waitForIdle(QStringLiteral("Rule run finished."));
    const QStringList messages = logger->messages();
    EXPECT_LT(messages.indexOf(QStringLiteral("Rule run finished.")), messages.lastIndexOf(QStringLiteral("Rule run started.")));
}

// The newer run waits for the superseded run's own end, however long that takes (here longer than
// the runner's give-up), never for a clock of its own, and the log names the run it waits for;
// when the older run's runner gave up on a process, the newer run says so before it acts.
TEST_F(RuleSchedulerTest, TheNewerRunWaitsForTheSupersededRunsOwnEnd)
{
    for (const bool gaveUp : {false, true}) {
        SCOPED_TRACE(gaveUp ? "the older run's runner gave up" : "the older run's processes ended");
        // A fresh logger, pipeline and scheduler each pass, so entries and timelines of one pass
        // do not reach the next.
        logger = std::make_shared<RecordingDiagnosticsLogger>();
        pipeline = std::make_shared<FakePipeline>();
        scheduler = std::make_unique<RuleScheduler>(store, settings, inventory, pipeline, logger, notifier,
                                                    RuleScheduler::MonitorLink{}, ActiveDesktopResolver{}, sleep.function());
        settings->settings.postSwitchDelayMilliseconds = 0;
        pipeline->waitForCancellation = true;
        // The first run's call lasts 3500 ms after its stop; the manual run below waits that whole
        // time.
        pipeline->lingerAfterCancellation = std::chrono::milliseconds(3500);
        if (gaveUp) {
            pipeline->resultsAfterCancellation =
                QList<ActionResult>{makeResult(QStringLiteral("stageManager"), ActionStatus::terminationFailed)};
        }
        scheduler->scheduleAutomaticRun(makeTarget(ActiveDesktopReason::automaticSwitch), snapshotShowing(targetSpace), 0);
        ASSERT_TRUE(waitUntil([&] { return pipeline->calls.size() == 1; }));
        // The manual apply cancels the automatic run in its actions, then waits for it before its
        // own first action.
        runTask(scheduler->applyManually(makeTarget(ActiveDesktopReason::manualApply), snapshotShowing(targetSpace)));
        ASSERT_EQ(pipeline->calls.size(), 2);
        EXPECT_EQ(pipeline->timeline, (QStringList{QStringLiteral("start 1"), QStringLiteral("end 1"), QStringLiteral("start 2"),
                                                   QStringLiteral("end 2")}));
        const QString waits = QStringLiteral("Rule run waits for an earlier run's actions to end.");
        ASSERT_TRUE(logger->contains(waits));
        // The wait entry names the earlier run in earlierRunIDs and the waiting run in runID.
        EXPECT_EQ(logger->find(waits)->context.value(QStringLiteral("earlierRunIDs")), uuidText(pipeline->calls.at(0).context.runID));
        EXPECT_EQ(logger->find(waits)->context.value(QStringLiteral("runID")), uuidText(pipeline->calls.at(1).context.runID));
        EXPECT_EQ(logger->find(waits)->context.value(QStringLiteral("trigger")), QStringLiteral("manualApply"));
        const QString note = QStringLiteral("Rule run goes on although an earlier run's action did not end.");
        // The note appears only when the earlier run returned a terminationFailed result.
        EXPECT_EQ(logger->contains(note), gaveUp);
        if (gaveUp) {
            const QStringList messages = logger->messages();
            EXPECT_LT(messages.indexOf(note), messages.lastIndexOf(QStringLiteral("Rule run started.")));
            EXPECT_EQ(logger->find(note)->context.value(QStringLiteral("trigger")), QStringLiteral("manualApply"));
        }
    }
}

// Whenever the older run's runner gave up, before the newer run begins to wait (the older run is
// still writing its entries) or while it waits, the newer run says so; when nothing was given up,
// it does not.
TEST_F(RuleSchedulerTest, TheNewerRunNamesAGiveUpWhetherItCameBeforeOrDuringItsWait)
{
    // none: the older run fails an action normally; beforeTheWait: it gives up before the newer
    // run starts waiting; duringTheWait: it gives up only after the newer run has cancelled it and
    // is waiting.
    enum class GiveUp { none, beforeTheWait, duringTheWait };
    for (const GiveUp giveUp : {GiveUp::none, GiveUp::beforeTheWait, GiveUp::duringTheWait}) {
        SCOPED_TRACE(giveUp == GiveUp::none ? "none" : giveUp == GiveUp::beforeTheWait ? "before the wait" : "during the wait");
        logger = std::make_shared<RecordingDiagnosticsLogger>();
        pipeline = std::make_shared<FakePipeline>();
        notifier = std::make_shared<RecordingNotifier>();
        scheduler = std::make_unique<RuleScheduler>(store, settings, inventory, pipeline, logger, notifier,
                                                    RuleScheduler::MonitorLink{}, ActiveDesktopResolver{}, sleep.function());
        settings->settings.postSwitchDelayMilliseconds = 0;
        const QString waits = QStringLiteral("Rule run waits for an earlier run's actions to end.");
        // The older run fails an action (given up on, or not) and stays in its entries until released.
        notifier->hold = true;
        // An ordinary failure gives no note; terminationFailed, in either timing, must.
        const ActionStatus status = giveUp == GiveUp::none ? ActionStatus::failed : ActionStatus::terminationFailed;
        // Here the failing result only comes back after cancellation, so the give-up happens while
        // the newer run waits; otherwise it comes at once and the older run sits in the held
        // notifier.
        if (giveUp == GiveUp::duringTheWait) {
            pipeline->waitForCancellation = true;
            pipeline->resultsAfterCancellation = QList<ActionResult>{makeResult(QStringLiteral("stageManager"), status)};
        } else {
            pipeline->results = {makeResult(QStringLiteral("stageManager"), status)};
        }
        scheduler->scheduleAutomaticRun(makeTarget(ActiveDesktopReason::automaticSwitch), snapshotShowing(targetSpace), 0);
        ASSERT_TRUE(waitUntil([&] {
            return giveUp == GiveUp::duringTheWait ? pipeline->calls.size() == 1 : notifier->calls.size() == 1;
        }));
        // Every 5 ms the timer releases the held notifier only once the wait entry is logged, so
        // the older run is still unfinished when the newer one starts waiting.
        QTimer release;
        // The lambda captures the loop's locals by reference; the timer lives in this pass and is
        // destroyed at its end.
        QObject::connect(&release, &QTimer::timeout, &release, [&] { notifier->released = logger->contains(waits); });
        release.start(5);
        // runTask drives the event loop, which is what lets the timer fire while the manual apply
        // waits.
        runTask(scheduler->applyManually(makeTarget(ActiveDesktopReason::manualApply), snapshotShowing(targetSpace)));
        ASSERT_TRUE(logger->contains(waits));
        const QString note = QStringLiteral("Rule run goes on although an earlier run's action did not end.");
        EXPECT_EQ(logger->contains(note), giveUp != GiveUp::none);
        if (giveUp != GiveUp::none) {
            const QStringList messages = logger->messages();
            EXPECT_LT(messages.indexOf(note), messages.lastIndexOf(QStringLiteral("Rule run started.")));
        }
    }
}

// The first run's actions last until the test opens the gate; every later run's end at once.
class GatedPipeline final : public ActionPipelineRunning {
public:
    // The first runActions call waits on this gate; the test opens it to end the first run.
    varnulo::test::Gate firstRunEnds;
    int calls = 0;

    QCoro::Task<QList<ActionResult>> runActions(DesktopConfiguration, RuleRunContext, std::stop_token) override
    {
        // Only the first call waits; every later call returns an empty list at once.
        if (++calls == 1) {
            co_await firstRunEnds.wait();
        }
        co_return QList<ActionResult>{};
    }
};

// Runs waiting for an earlier run's end go on in the turns that follow it: the ending run wakes
// them, and nothing looks for its end on a clock. A waiting run that is superseded meanwhile ends
// at once, without acting.
TEST_F(RuleSchedulerTest, WaitingRunsGoOnInTheTurnsAfterTheEarlierRunEnds)
{
    const QString waits = QStringLiteral("Rule run waits for an earlier run's actions to end.");
    for (const bool superseded : {false, true}) {
        SCOPED_TRACE(superseded ? "a waiting run superseded" : "one waiting run");
        logger = std::make_shared<RecordingDiagnosticsLogger>();
        // A pipeline of its own for each pass, counting calls.
        auto gated = std::make_shared<GatedPipeline>();
        scheduler = std::make_unique<RuleScheduler>(store, settings, inventory, gated, logger, notifier,
                                                    RuleScheduler::MonitorLink{}, ActiveDesktopResolver{}, sleep.function());
        settings->settings.postSwitchDelayMilliseconds = 0;
        // A manual run holds the newer ones until its own actions end.
        bool manualEnded = false;
        // The manual apply is detached so the test can go on while it waits on the gate; the
        // scheduler and flag are passed as parameters, so they are copied into the coroutine
        // frame.
        detach([](RuleScheduler* rules, bool* ended) -> QCoro::Task<> {
            co_await rules->applyManually(makeTarget(ActiveDesktopReason::manualApply), snapshotShowing(targetSpace));
            *ended = true;
        }(scheduler.get(), &manualEnded));
        // The manual run is inside its actions once something waits on the gate.
        ASSERT_TRUE(waitUntil([&] { return gated->firstRunEnds.hasWaiters(); }));
        // This automatic run must wait for the manual one before acting.
        scheduler->scheduleAutomaticRun(makeTarget(ActiveDesktopReason::automaticSwitch), snapshotShowing(targetSpace), 0);
        if (superseded) {
            ASSERT_TRUE(waitUntil([&] { return logger->contains(waits); }));
            // A second switch supersedes the waiting run; both write a wait entry and the first
            // ends with "Rule run cancelled." without acting.
            scheduler->scheduleAutomaticRun(makeTarget(ActiveDesktopReason::automaticSwitch), snapshotShowing(targetSpace), 0);
            ASSERT_TRUE(waitUntil([&] { return logger->messages().count(waits) == 2; }));
        }
        // With the gate closed, draining the events brings no progress: the pipeline still has one
        // call.
        ASSERT_TRUE(varnulo::test::drainEvents());
        ASSERT_TRUE(logger->contains(waits));
        EXPECT_EQ(gated->calls, 1);
        EXPECT_EQ(logger->contains(QStringLiteral("Rule run cancelled.")), superseded);

        // Opening the gate ends the manual run; only draining events follows, so a run that went
        // on only on a timer would fail the next checks.
        gated->firstRunEnds.open();
        ASSERT_TRUE(varnulo::test::drainEvents());
        EXPECT_TRUE(manualEnded);
        // The manual run plus exactly one automatic run; the superseded one never acted.
        EXPECT_EQ(gated->calls, 2) << "the waiting run went on only once a timer came";
        EXPECT_FALSE(scheduler->hasPendingRun());
        EXPECT_EQ(logger->messages().count(QStringLiteral("Rule run finished.")), 2);
    }
}

TEST_F(RuleSchedulerTest, ReleasedSchedulerEndsItsTaskWithoutEntries)
{
    scheduler->scheduleAutomaticRun(makeTarget(ActiveDesktopReason::automaticSwitch), snapshotShowing(targetSpace), 0);
    // Destroying the scheduler right after scheduling: its task ends without reading settings,
    // sleeping or writing any further entry.
    scheduler.reset();
    ASSERT_TRUE(varnulo::test::drainEvents());
    EXPECT_EQ(logger->messages(), QStringList{QStringLiteral("Automatic rule run scheduled.")});
    EXPECT_EQ(settings->loadCount, 0);
    EXPECT_TRUE(sleep.requests.isEmpty());
}

TEST_F(RuleSchedulerTest, DefaultSleepIsCancelledByANewerSwitch)
{
    // The event loop's own sleep: a long delay ends as soon as the run is superseded.
    scheduler = std::make_unique<RuleScheduler>(store, settings, inventory, pipeline, logger, notifier,
                                                RuleScheduler::MonitorLink{});
    // A one-minute delay that the test must not have to wait for.
    settings->settings.postSwitchDelayMilliseconds = 60000;
    QElapsedTimer elapsed;
    elapsed.start();
    scheduler->scheduleAutomaticRun(makeTarget(ActiveDesktopReason::automaticSwitch), snapshotShowing(targetSpace), 0);
    ASSERT_TRUE(waitUntil([&] { return logger->contains(QStringLiteral("Automatic rule run delay started.")); }));
    // The second run has no delay, so it finishes quickly once the first is cancelled.
    settings->settings.postSwitchDelayMilliseconds = 0;
    scheduler->scheduleAutomaticRun(makeTarget(ActiveDesktopReason::automaticSwitch), snapshotShowing(targetSpace), 0);
    waitForIdle(QStringLiteral("Rule run finished."));
    ASSERT_TRUE(waitUntil([&] { return logger->contains(QStringLiteral("Automatic rule run cancelled before execution.")); }));
    EXPECT_LT(elapsed.elapsed(), 30000); // far below the first run's delay
    EXPECT_EQ(pipeline->calls.size(), 1);
}

// What the check after the delay does.
enum class Check { succeeds, fails, timesOut };
// What happens during the delay (with a check that times out: while the check is under way).
enum class During { nothing, switchRead, switchUnread, rename };

// One case of the parameterized test; PrintTo makes gtest print the name instead of raw bytes.
struct ShownDesktopCase {
    std::string name;
    Check check;
    During during;
    friend void PrintTo(const ShownDesktopCase& value, std::ostream* out) { *out << value.name; }
};

// Every pair of check outcome and change during the delay: 3 × 4 = 12 cases, named by joining both
// parts, such as "checkFailsARename".
std::vector<ShownDesktopCase> everyCheckAndChange()
{
    const std::pair<Check, const char*> checks[] = {
        {Check::succeeds, "checkSucceeds"}, {Check::fails, "checkFails"}, {Check::timesOut, "checkTimesOut"}};
    const std::pair<During, const char*> changes[] = {{During::nothing, "NoSwitch"},
                                                      {During::switchRead, "ASwitchWhoseCaptureSucceeds"},
                                                      {During::switchUnread, "ASwitchWhoseCaptureFails"},
                                                      {During::rename, "ARename"}};
    std::vector<ShownDesktopCase> cases;
    for (const auto& [check, checkName] : checks) {
        for (const auto& [during, duringName] : changes) {
            cases.push_back({std::string(checkName) + duringName, check, during});
        }
    }
    return cases;
}

// Parameterized over everyCheckAndChange, on the same fixture as the other tests.
class RunsOnTheShownDesktop : public RuleSchedulerTest, public ::testing::WithParamInterface<ShownDesktopCase> {};

// A run acts on the desktop that shows: whatever the check after the delay gives and whatever
// changes during the delay, no rule runs while another desktop shows. The monitor counts every
// desktop change it notices (switches, renames); a switch it could read schedules that desktop's
// run, one it could not read supersedes the pending run.
TEST_P(RunsOnTheShownDesktop, NoRuleRunsWhileAnotherDesktopShows)
{
    const ShownDesktopCase& tested = GetParam();
    // The UUID the shown Space has after a rename: a Space no desktop is bound to.
    const SpaceUUID renamedSpace{QStringLiteral("33333333-3333-3333-3333-333333333333")};
    // A second configured desktop, on otherSpace, so a readable switch has a desktop of its own to
    // run.
    store->stored.desktops = {desktop, makeDesktop(QStringLiteral("Other"), otherSpace)};
    pipeline->results = {makeResult(QStringLiteral("dockVisibility"), ActionStatus::success)};
    quint64 changesSeen = 1; // the switch to the target
    // The scheduler reads the change count through this link; the test bumps it by hand for every
    // change.
    RuleScheduler::MonitorLink link{.desktopChangesSeen = [&changesSeen] { return changesSeen; }, .anotherDesktopShows = {}};
    scheduler = std::make_unique<RuleScheduler>(store, settings, inventory, pipeline, logger, notifier, std::move(link),
                                                ActiveDesktopResolver{}, sleep.function());
    // What really shows at the end; the pipeline calls are checked against it.
    SpaceUUID shown = targetSpace;
    SpaceInventoryFailure failure;
    failure.kind = SpaceInventoryFailureKind::underlying;
    failure.message = QStringLiteral("More than 64 desktops.");
    failure.macOSVersion = QStringLiteral("test");
    // What a check answers that began after the change.
    const auto checkAnswer = [&] {
        return tested.check == Check::fails ? SpaceInventoryCaptureResult::failure(failure)
                                            : SpaceInventoryCaptureResult::success(snapshotShowing(shown));
    };
    // Each change moves shown and bumps the count, except nothing. A readable switch schedules the
    // other desktop's run with the new count; an unreadable one only supersedes; a rename changes
    // no run.
    const auto change = [&] {
        switch (tested.during) {
        case During::nothing:
            break;
        case During::switchRead: {
            shown = otherSpace;
            ActiveDesktopTarget other = makeTarget(ActiveDesktopReason::automaticSwitch);
            other.spaceUUID = otherSpace;
            scheduler->scheduleAutomaticRun(other, snapshotShowing(otherSpace), ++changesSeen);
            break;
        }
        case During::switchUnread:
            shown = otherSpace;
            ++changesSeen;
            scheduler->cancelCurrentRun(RuleRunCancellationReason::newerDesktopBecameActive);
            break;
        case During::rename:
            shown = renamedSpace;
            ++changesSeen;
            break;
        }
    };

    // Captures wait in inventory->pending until the test releases them by index.
    inventory->holdRefreshes = true;
    sleep.holdUntilReleased = true;
    scheduler->scheduleAutomaticRun(makeTarget(ActiveDesktopReason::automaticSwitch), snapshotShowing(targetSpace), changesSeen);
    ASSERT_TRUE(waitUntil([&] { return sleep.requests.size() == 1; }));
    // Unless the check times out, the change happens while the run is still in its delay.
    if (tested.check != Check::timesOut) {
        change();
    }
    sleep.release();
    // After an unreadable switch in the delay the run was cancelled before its check, so no
    // capture is awaited; with a timed-out check the change has not happened yet and the capture
    // is pending.
    if (tested.during != During::switchUnread || tested.check == Check::timesOut) {
        ASSERT_TRUE(waitUntil([&] { return inventory->pending.size() == 1; })) << logger->messages().join(u" | ").toStdString();
    }
    if (tested.check == Check::timesOut) {
        // The check captured what showed when it began and answers only after the change.
        change();
        // The stale check still shows the target although shown has moved on; only the bumped
        // change count differs.
        inventory->release(0, SpaceInventoryCaptureResult::success(snapshotShowing(targetSpace)));
    } else if (!inventory->pending.empty()) {
        inventory->release(0, checkAnswer());
    }
    // Later checks (the run of a switch that could be read) began after the change.
    std::size_t answered = inventory->pending.empty() ? 0 : 1;
    // Answers each new capture with what now shows until no run is in progress or pending.
    ASSERT_TRUE(waitUntil([&] {
        while (answered < inventory->pending.size()) {
            inventory->release(answered++, checkAnswer());
        }
        // Both conditions: a run can be in progress while nothing is pending, and the reverse.
        return scheduler->runsInProgress() == 0 && !scheduler->hasPendingRun();
    })) << logger->messages().join(u" | ").toStdString();
    ASSERT_TRUE(varnulo::test::drainEvents());

    QStringList ran;
    for (const FakePipeline::Call& call : pipeline->calls) {
        ran.append(call.context.target.spaceUUID.rawValue);
        EXPECT_EQ(call.context.target.spaceUUID, shown) << "a rule ran while another desktop showed; log: "
                                                        << logger->messages().join(u" | ").toStdString();
    }
    // What shows, when it is a configured desktop whose run nothing could be told against, runs.
    const bool shownRuns = tested.during == During::nothing || tested.during == During::switchRead;
    // Only nothing and a readable switch run once, on the desktop that shows; an unreadable switch
    // or a rename runs nothing.
    EXPECT_EQ(ran, shownRuns ? QStringList{shown.rawValue} : QStringList()) << logger->messages().join(u" | ").toStdString();
}

// Each instance is named from the case's name field.
INSTANTIATE_TEST_SUITE_P(RuleScheduler, RunsOnTheShownDesktop, ::testing::ValuesIn(everyCheckAndChange()),
                         [](const ::testing::TestParamInfo<ShownDesktopCase>& info) { return info.param.name; });

// A desktop change during the check after the delay, or between it and the first action, has the
// desktops read again at once, as often as changes come, and the run then acts once. An ordinary
// switch, with no change, makes exactly one capture. A newer switch still supersedes a run that
// reads again.
TEST_F(RuleSchedulerTest, DesktopChangesBeforeTheFirstActionHaveTheDesktopsReadAgainUntilOneCaptureSeesNone)
{
    // changesDuringCaptures: changes, each bumped while a capture is pending;
    // changeBeforeTheFirstAction: one change while the configuration load is held;
    // supersededWhileReadingAgain: every change also cancels the run.
    struct Case {
        const char* name;
        int changesDuringCaptures;
        bool changeBeforeTheFirstAction;
        bool supersededWhileReadingAgain;
    };
    const std::vector<Case> cases = {
        {"no change", 0, false, false},
        {"one change during the check", 1, false, false},
        {"three changes, each during a capture", 3, false, false},
        {"a change between the check and the first action", 0, true, false},
        {"a change during the check, then a newer switch", 1, false, true},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.name);
        quint64 changesSeen = 1;
        logger->clear();
        pipeline->calls.clear();
        inventory->pending.clear();
        inventory->holdRefreshes = true;
        // A gate on configuration loads holds the run between its check and its first action;
        // nullptr lets loads go through at once.
        store->holdLoads = tested.changeBeforeTheFirstAction ? std::make_shared<varnulo::test::Gate>() : nullptr;
        RuleScheduler::MonitorLink link{.desktopChangesSeen = [&changesSeen] { return changesSeen; },
                                        .anotherDesktopShows = {}};
        scheduler = std::make_unique<RuleScheduler>(store, settings, inventory, pipeline, logger, notifier, std::move(link),
                                                    ActiveDesktopResolver{}, sleep.function());
        const auto current = SpaceInventoryCaptureResult::success(snapshotShowing(targetSpace));
        scheduler->scheduleAutomaticRun(makeTarget(ActiveDesktopReason::automaticSwitch), snapshotShowing(targetSpace), changesSeen);
        // The count is bumped before each capture is released, so every capture in turn has a
        // change during it.
        for (int change = 0; change < tested.changesDuringCaptures; ++change) {
            ASSERT_TRUE(waitUntil([&] { return inventory->pending.size() == static_cast<std::size_t>(change) + 1; }))
                << logger->messages().join(u" | ").toStdString();
            ++changesSeen;
            if (tested.supersededWhileReadingAgain) {
                // A newer switch during the first capture ends the run, so no second capture is
                // made.
                scheduler->cancelCurrentRun(RuleRunCancellationReason::newerDesktopBecameActive);
            }
            inventory->release(static_cast<std::size_t>(change), current);
        }
        if (tested.changeBeforeTheFirstAction) {
            // Releases the first capture if still held, until the run is blocked in its
            // configuration load.
            ASSERT_TRUE(waitUntil([&] {
                if (!inventory->pending.empty() && !inventory->pending[0]->gate->isOpen()) {
                    inventory->release(0, current);
                }
                return store->holdLoads->hasWaiters();
            })) << logger->messages().join(u" | ").toStdString();
            ++changesSeen;
            // holdLoads is cleared before the gate opens, so a load after reading again is not
            // held.
            std::exchange(store->holdLoads, nullptr)->open();
        }
        ASSERT_TRUE(waitUntil([&] {
            for (std::size_t i = 0; i < inventory->pending.size(); ++i) {
                if (!inventory->pending[i]->gate->isOpen()) {
                    inventory->release(i, current);
                }
            }
            return !scheduler->hasPendingRun() && scheduler->runsInProgress() == 0;
        })) << logger->messages().join(u" | ").toStdString();
        ASSERT_TRUE(varnulo::test::drainEvents());

        // Each change makes one more capture: three changes give three re-reads and four captures;
        // a superseded run stops after its single capture.
        const int readsAgain = tested.changesDuringCaptures + (tested.changeBeforeTheFirstAction ? 1 : 0);
        // All captures stay in pending after release, so its size is the number of captures made.
        EXPECT_EQ(inventory->pending.size(), static_cast<std::size_t>(tested.supersededWhileReadingAgain ? 1 : readsAgain + 1));
        EXPECT_EQ(logger->count(QStringLiteral("Automatic rule run checks again because the desktops changed.")),
                  tested.supersededWhileReadingAgain ? 0 : readsAgain);
        EXPECT_EQ(pipeline->calls.size(), tested.supersededWhileReadingAgain ? 0 : 1) << logger->messages().join(u" | ").toStdString();
        EXPECT_EQ(logger->contains(QStringLiteral("Automatic rule run cancelled before execution.")), tested.supersededWhileReadingAgain);
    }
}

// A check that finds another desktop, or no desktop, showing in place of the run's target hands
// the capture that decided to the monitor at once, with the count at which that capture began,
// once and after the run's own entry: the monitor's captures may all have missed what the check
// read. The switch's own snapshot, standing in for a failed check, is never handed over, and a
// check that shows the target hands over nothing.
TEST_F(RuleSchedulerTest, ACheckThatShowsAnotherDesktopIsHandedToTheMonitor)
{
    SpaceInventoryFailure failure;
    failure.kind = SpaceInventoryFailureKind::noDisplays;
    failure.message = QStringLiteral("No displays.");
    failure.macOSVersion = QStringLiteral("test");
    const auto failed = SpaceInventoryCaptureResult::failure(failure);
    const auto showing = [](const SpaceInventorySnapshot& snapshot) { return SpaceInventoryCaptureResult::success(snapshot); };
    const SpaceInventorySnapshot fullScreen = snapshotShowing(SpaceUUID{QStringLiteral("FULL")}, SpaceKind::fullscreen);
    // checks holds one answer per capture; a change comes during every capture but the last.
    struct Case {
        const char* name;
        SpaceInventorySnapshot switchSnapshot;
        // The check's answers in order; a desktop change comes during each but the last.
        QList<SpaceInventoryCaptureResult> checks;
        std::optional<SpaceInventorySnapshot> handedOver;
        bool runs = false;
    };
    const std::vector<Case> cases = {
        {"the target shows", snapshotShowing(targetSpace), {showing(snapshotShowing(targetSpace))}, std::nullopt, true},
        {"another desktop shows", snapshotShowing(targetSpace), {showing(snapshotShowing(otherSpace))}, snapshotShowing(otherSpace), false},
        {"a full-screen Space shows", snapshotShowing(targetSpace), {showing(fullScreen)}, fullScreen, false},
        {"a change during the check, then another desktop shows", snapshotShowing(targetSpace),
         {showing(snapshotShowing(targetSpace)), showing(snapshotShowing(otherSpace))}, snapshotShowing(otherSpace), false},
        {"another desktop shows during a check that is read again", snapshotShowing(targetSpace),
         {showing(snapshotShowing(otherSpace)), showing(snapshotShowing(targetSpace))}, std::nullopt, true},
        {"the check fails and the switch's snapshot shows another desktop", snapshotShowing(otherSpace), {failed}, std::nullopt, false},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.name);
        quint64 changesSeen = 1;
        logger->clear();
        pipeline->calls.clear();
        inventory->pending.clear();
        inventory->holdRefreshes = true;
        // What the monitor got: the snapshot, the count passed with it, and the messages logged up
        // to that moment.
        struct Handover {
            SpaceInventorySnapshot snapshot;
            quint64 changesSeen = 0;
            QStringList loggedBefore;
        };
        QList<Handover> handovers;
        // anotherDesktopShows records each handover with a copy of the log as it was then.
        RuleScheduler::MonitorLink link{
            .desktopChangesSeen = [&changesSeen] { return changesSeen; },
            .anotherDesktopShows = [&](SpaceInventorySnapshot snapshot, quint64 changes) {
                handovers.append({std::move(snapshot), changes, logger->messages()});
            },
        };
        scheduler = std::make_unique<RuleScheduler>(store, settings, inventory, pipeline, logger, notifier, std::move(link),
                                                    ActiveDesktopResolver{}, sleep.function());
        scheduler->scheduleAutomaticRun(makeTarget(ActiveDesktopReason::automaticSwitch), tested.switchSnapshot, changesSeen);
        for (qsizetype check = 0; check < tested.checks.size(); ++check) {
            ASSERT_TRUE(waitUntil([&] { return inventory->pending.size() == static_cast<std::size_t>(check) + 1; }))
                << logger->messages().join(u" | ").toStdString();
            // The count goes up while each capture but the last is pending, so those captures are
            // read again.
            if (check + 1 < tested.checks.size()) {
                ++changesSeen;
            }
            inventory->release(static_cast<std::size_t>(check), tested.checks[check]);
        }
        ASSERT_TRUE(waitUntil([&] { return !scheduler->hasPendingRun() && scheduler->runsInProgress() == 0; }))
            << logger->messages().join(u" | ").toStdString();
        ASSERT_TRUE(varnulo::test::drainEvents());

        EXPECT_EQ(pipeline->calls.size(), tested.runs ? 1 : 0);
        ASSERT_EQ(handovers.size(), tested.handedOver ? 1 : 0) << logger->messages().join(u" | ").toStdString();
        if (tested.handedOver) {
            EXPECT_EQ(handovers[0].snapshot.spaces, tested.handedOver->spaces);
            // The count handed over equals the final count, the one at which the deciding capture
            // began: with one change, 2 in both.
            EXPECT_EQ(handovers[0].changesSeen, changesSeen);
            // The last entry before the handover is the run's own skip, so the handover comes
            // after it.
            EXPECT_EQ(handovers[0].loggedBefore.value(handovers[0].loggedBefore.size() - 1),
                      QStringLiteral("Automatic rule run skipped because target is no longer current."));
        }
    }
}

// The run's trigger replaces the target's reason, an unset globalRegularDesktopOrder gives no key,
// IDs are written as uppercase UUIDs without braces, and startedAt is seconds with the
// milliseconds as a fraction.
TEST(RuleSchedulerRunKeys, RunContextReplacesTargetKeysAndWritesTheStartAsSeconds)
{
    RuleRunContext context;
    context.runID = QUuid(QStringLiteral("{0f0e0d0c-0b0a-4908-8706-050403020100}"));
    context.target = makeTarget(ActiveDesktopReason::automaticSwitch);
    // With the order reset, the expected map has no globalRegularDesktopOrder key.
    context.target.globalRegularDesktopOrder.reset();
    context.desktopConfigurationID = DesktopConfigurationID{QUuid(QStringLiteral("{aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee}"))};
    // 1'700'000'000'250 ms is written as "1700000000.25"; trailing zeros of the fraction are
    // dropped.
    context.startedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, Qt::UTC);
    context.trigger = ActiveDesktopReason::manualApply;

    const auto keys = RuleScheduler::runDiagnosticsContext(context, QStringLiteral("Work"));
    EXPECT_EQ(keys, (QMap<QString, QString>{
                        {QStringLiteral("spaceUUID"), targetSpace.rawValue},
                        {QStringLiteral("displayUUID"), display.rawValue},
                        {QStringLiteral("displayOrder"), QStringLiteral("1")},
                        {QStringLiteral("trigger"), QStringLiteral("manualApply")},
                        {QStringLiteral("runID"), QStringLiteral("0F0E0D0C-0B0A-4908-8706-050403020100")},
                        {QStringLiteral("desktopConfigurationID"), QStringLiteral("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE")},
                        {QStringLiteral("desktopName"), QStringLiteral("Work")},
                        {QStringLiteral("startedAt"), QStringLiteral("1700000000.25")},
                    }));

    // Whole seconds still keep one decimal place: "1700000000.0".
    context.startedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    EXPECT_EQ(RuleScheduler::runDiagnosticsContext(context, QStringLiteral("Work")).value(QStringLiteral("startedAt")),
              QStringLiteral("1700000000.0"));
}

// Each cancellation reason's raw name matches its enumerator, and parsing it back gives the same
// reason.
TEST(RuleRunCancellationReasonNames, CaseNamesRoundTrip)
{
    const QList<std::pair<RuleRunCancellationReason, QString>> cases = {
        {RuleRunCancellationReason::newerDesktopBecameActive, QStringLiteral("newerDesktopBecameActive")},
        {RuleRunCancellationReason::automationPaused, QStringLiteral("automationPaused")},
        {RuleRunCancellationReason::appTerminating, QStringLiteral("appTerminating")},
        {RuleRunCancellationReason::userRequested, QStringLiteral("userRequested")},
    };
    for (const auto& [reason, name] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(rawValue(reason), name);
        EXPECT_EQ(ruleRunCancellationReasonFromRaw(name), reason);
    }
    // Parsing is case-sensitive: a name differing only in case is rejected.
    EXPECT_FALSE(ruleRunCancellationReasonFromRaw(QStringLiteral("UserRequested")).has_value());
}

} // namespace
