/*
 * Tests the onboarding Spaces demo from its pure parts up to its controller. makeDemoProfiles and
 * the template table are checked on hand-built inventory snapshots. The controller is then driven
 * through FakeSnapshotSource, FakeSpaceMonitor, TimelinePipeline and FakeStateManager, where the
 * pipeline and the manager append to one shared timeline, so the order of apply, cancel and
 * restore can be asserted across them. Each controller test calls start, lets monitor switches
 * reach the pipeline, then calls stop, which restores the captured settings and, when a state file
 * is given, keeps them on disk until every one is back. OnboardingSpaceDemoRestoreOutcome and the
 * demo's inventory source are tested on their own at the end.
 */
#include "Fakes/FakeSnapshotSource.h"
#include "Fakes/RecordingDiagnosticsLogger.h"
#include "Onboarding/OnboardingFakes.h"
#include "Onboarding/OnboardingSpaceDemoController.h"
#include "Onboarding/OnboardingSpaceDemoInventorySource.h"
#include "Onboarding/OnboardingSpaceDemoRestoreOutcome.h"
#include "Support/Detach.h"
#include "TestSupport.h"

#include <QRegularExpression>

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

using test::runTask;
using test::waitUntil;
using B = BuiltInActionType;

// The spaces keep the order the caller lists them in, so makeDemoProfiles gets them unsorted; the
// mapping cases depend on that to show the controller's own ordering. The capture time is the
// current UTC time and no test compares it.
SpaceInventorySnapshot snapshotOf(QList<SpaceSnapshot> spaces)
{
    SpaceInventorySnapshot snapshot;
    snapshot.capturedAt = QDateTime::currentDateTimeUtc();
    snapshot.spaces = std::move(spaces);
    return snapshot;
}

// Reads the profile name for each uuid in the order given and puts "-" where no profile exists, so
// positions stay aligned with the expectation. For example, uuids s1 to s5 with profiles for s1 to
// s3 give the three template names followed by "-", "-".
QStringList profileNamesInOrder(const QHash<SpaceUUID, DesktopConfiguration>& profiles, const QStringList& uuids)
{
    QStringList names;
    for (const QString& uuid : uuids) {
        names.append(profiles.contains(SpaceUUID{uuid}) ? profiles.value(SpaceUUID{uuid}).name : QStringLiteral("-"));
    }
    return names;
}

// --- Profile mapping and its order ---

struct ProfileCase {
    // Also used as the generated test's name by the naming lambda at the end of the instantiation,
    // so it must be a valid gtest identifier with no spaces.
    const char* name;
    QList<SpaceSnapshot> spaces;
    // The uuids whose profile names are read back, in this order; it need not match the order of
    // spaces.
    QStringList uuids;
    QStringList expected;
    // Prints only the case name, so a failing parameter is reported by name rather than as a dump
    // of its lists.
    friend void PrintTo(const ProfileCase& value, std::ostream* out) { *out << value.name; }
};

class DemoProfileMapping : public ::testing::TestWithParam<ProfileCase> {};

// Each case checks which uuid got which template name, which shows both the sort order and which
// spaces are skipped.
TEST_P(DemoProfileMapping, FollowsTheDemoOrder)
{
    const ProfileCase& tested = GetParam();
    // makeDemoProfiles is static, so no controller or fake is involved here.
    const auto profiles = OnboardingSpaceDemoController::makeDemoProfiles(snapshotOf(tested.spaces));
    EXPECT_EQ(profileNamesInOrder(profiles, tested.uuids), tested.expected);
}

using test::fullscreenSpace;
using test::regularSpace;

// The arguments of regularSpace are the display uuid, the display order, the global order and the
// space uuid, as the test below confirms. First case: global orders 1, 2 and 3 outrank display "B"
// coming first in the list. Second case: "first" has a global order and leads; "Y" and "z" tie on
// display order 1 and the expectation puts "Y" before "z". Third case: only three templates exist,
// so s4 and s5 get nothing. Fourth case: the repeated "same" keeps Work Space and does not use up
// a template, so "other" still gets Writing Space. Fifth case: the fullscreen and uuid-less spaces
// are skipped and "r" gets the first template.
INSTANTIATE_TEST_SUITE_P(
    Cases, DemoProfileMapping,
    ::testing::Values(
        ProfileCase{"globalOrderBeatsDisplay",
                    {regularSpace(u"B"_s, 1, 3, u"b1"_s), regularSpace(u"A"_s, 2, 2, u"a2"_s),
                     regularSpace(u"A"_s, 1, 1, u"a1"_s)},
                    {u"a1"_s, u"a2"_s, u"b1"_s},
                    {u"Work Space"_s, u"Writing Space"_s, u"Presenting Space"_s}},
        ProfileCase{"withoutGlobalOrderAfterThoseWithOneThenDisplayOrderThenUuid",
                    {regularSpace(u"D"_s, 1, std::nullopt, u"z"_s), regularSpace(u"D"_s, 1, std::nullopt, u"Y"_s),
                     regularSpace(u"D"_s, 5, 1, u"first"_s)},
                    {u"first"_s, u"Y"_s, u"z"_s},
                    {u"Work Space"_s, u"Writing Space"_s, u"Presenting Space"_s}},
        ProfileCase{"onlyThreeOfFive",
                    {regularSpace(u"D"_s, 5, 5, u"s5"_s), regularSpace(u"D"_s, 4, 4, u"s4"_s),
                     regularSpace(u"D"_s, 3, 3, u"s3"_s), regularSpace(u"D"_s, 2, 2, u"s2"_s),
                     regularSpace(u"D"_s, 1, 1, u"s1"_s)},
                    {u"s1"_s, u"s2"_s, u"s3"_s, u"s4"_s, u"s5"_s},
                    {u"Work Space"_s, u"Writing Space"_s, u"Presenting Space"_s, u"-"_s, u"-"_s}},
        ProfileCase{"firstOfARepeatedUuidWinsAndTheNextTemplateGoesOn",
                    {regularSpace(u"D"_s, 1, 1, u"same"_s), regularSpace(u"D"_s, 2, 2, u"same"_s),
                     regularSpace(u"D"_s, 3, 3, u"other"_s)},
                    {u"same"_s, u"other"_s},
                    {u"Work Space"_s, u"Writing Space"_s}},
        ProfileCase{"fullscreenAndUuidLessSpacesGetNothing",
                    {fullscreenSpace(u"D"_s, 1, u"fs"_s), regularSpace(u"D"_s, 2, 1, std::nullopt),
                     regularSpace(u"D"_s, 3, 2, u"r"_s)},
                    {u"fs"_s, u"r"_s},
                    {u"-"_s, u"Work Space"_s}}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

// A space with no global order still gets a profile, and that profile records the display uuid and
// the display order of 2 it was seen at.
TEST(DemoProfiles, CarryTheTemplateSettingsAndTheSpacePosition)
{
    SpaceSnapshot space = regularSpace(u"D"_s, 2, std::nullopt, u"w"_s);
    const auto profiles = OnboardingSpaceDemoController::makeDemoProfiles(snapshotOf({space}));
    ASSERT_EQ(profiles.size(), 1);
    const DesktopConfiguration profile = profiles.value(SpaceUUID{u"w"_s});
    // applySettings mode means the pipeline is expected to apply the built-in actions below.
    EXPECT_EQ(profile.mode, DesktopMode::applySettings);
    EXPECT_EQ(profile.lastSeenDisplayUUID, DisplayUUID{u"D"_s});
    EXPECT_EQ(profile.lastSeenDisplayOrder, 2);
    EXPECT_FALSE(profile.lastSeenGlobalOrder.has_value());
    EXPECT_FALSE(profile.fallbackOrderKey.has_value());
    EXPECT_EQ(profile.builtInActions.dockVisibility, TernaryAction::enable);
    EXPECT_EQ(profile.builtInActions.menuBarVisibility, TernaryAction::enable);
    EXPECT_EQ(profile.builtInActions.darkMode, TernaryAction::disable);
    EXPECT_EQ(profile.builtInActions.stageManager, TernaryAction::disable);
    EXPECT_EQ(profile.builtInActions.focus, TernaryAction::doNothing);
    EXPECT_TRUE(profile.customActions.isEmpty());

    // A second call on the same snapshot gives the same mapping but different profile ids, so
    // identities from one start never match another's.
    const auto second = OnboardingSpaceDemoController::makeDemoProfiles(snapshotOf({space}));
    EXPECT_NE(second.value(SpaceUUID{u"w"_s}).id, profile.id) << "every start makes new identities";
}

// Pins the three templates in full, by the uuids S1 to S3 that singleDisplaySnapshot gives its
// spaces.
TEST(DemoProfiles, GiveTheFirstThreeDesktopsWorkWritingAndPresenting)
{
    using TA = TernaryAction;
    const struct {
        const char* uuid;
        const char* name;
        BuiltInActionConfiguration actions;
    } expected[] = {
        {"S1", "Work Space",
         {.dockVisibility = TA::enable,
          .menuBarVisibility = TA::enable,
          .stageManager = TA::disable,
          .darkMode = TA::disable,
          .focus = TA::doNothing}},
        {"S2", "Writing Space",
         {.dockVisibility = TA::disable,
          .menuBarVisibility = TA::disable,
          .stageManager = TA::disable,
          .darkMode = TA::enable,
          .focus = TA::doNothing}},
        {"S3", "Presenting Space",
         {.dockVisibility = TA::enable,
          .menuBarVisibility = TA::disable,
          .stageManager = TA::enable,
          .darkMode = TA::disable,
          .focus = TA::doNothing}},
    };
    // Three spaces on one display, one per template, so each expected row finds its profile.
    const auto profiles = OnboardingSpaceDemoController::makeDemoProfiles(test::singleDisplaySnapshot(3, 1));
    for (const auto& row : expected) {
        SCOPED_TRACE(row.name);
        const DesktopConfiguration profile = profiles.value(SpaceUUID{QString::fromLatin1(row.uuid)});
        EXPECT_EQ(profile.name, QString::fromLatin1(row.name));
        EXPECT_EQ(profile.builtInActions, row.actions);
    }
}

// A demo profile changes only settings the demo captured and puts back, and every template chooses
// a value for each of them: a behaviour added to the table without its choice is named here.
TEST(DemoProfiles, EveryTemplateChoosesEachSettingTheDemoPutsBackAndNothingElse)
{
    // Exactly one choice per setting that OnboardingSpaceDemoSystemState captures: a template that
    // forgets a captured setting, or chooses one twice, fails at the count check.
    for (const auto& profileTemplate : OnboardingSpaceDemoController::demoProfileTemplates()) {
        SCOPED_TRACE(profileTemplate.name.toStdString());
        for (const BuiltInActionType type : OnboardingSpaceDemoSystemState::behaviours()) {
            EXPECT_EQ(profileTemplate.choices.count(type), 1u) << rawValue(type).toStdString() << " has no choice";
        }
        // The reverse check: a template choosing a setting that the system state does not hold
        // could change it with nothing recorded to put back.
        for (const auto& [type, choice] : profileTemplate.choices) {
            EXPECT_TRUE(OnboardingSpaceDemoSystemState::holds(type))
                << rawValue(type).toStdString() << " would be changed without a way back";
        }
    }
    // Five spaces but only as many profiles as there are templates, which also shows that extra
    // spaces get nothing.
    const auto profiles = OnboardingSpaceDemoController::makeDemoProfiles(test::singleDisplaySnapshot(5, 1));
    EXPECT_EQ(profiles.size(), OnboardingSpaceDemoController::demoProfileTemplates().size());
    for (const DesktopConfiguration& profile : profiles) {
        // Goes over every built-in behaviour, not only the captured ones, through the behaviour's
        // member pointer into builtInActions; any setting the demo cannot put back must be left at
        // doNothing.
        for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::all()) {
            if (!OnboardingSpaceDemoSystemState::holds(behaviour.type)) {
                EXPECT_EQ(profile.builtInActions.*behaviour.selection, TernaryAction::doNothing)
                    << profile.name.toStdString() << " changes " << rawValue(behaviour.type).toStdString();
            }
        }
    }
}

// --- The controller over fakes ---

class DemoControllerTests : public ::testing::Test {
public:
    // Queues a four-space snapshot, S1 to S4, for the first start, so switches to S4 have no
    // template while S2 and S3 map to profiles. Tests that start again queue another result or set
    // defaultResult.
    void SetUp() override
    {
        ASSERT_TRUE(stateFolder.isValid());
        source->immediateResults.push_back(SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(4, 1)));
        rebuild();
    }

    // Builds a new controller over the same fakes, so counters, the timeline and queued results
    // carry over from earlier steps; tests that check the disk pass stateFile() here.
    void rebuild(std::optional<OnboardingSpaceDemoStateFile> file = std::nullopt)
    {
        controller = std::make_shared<OnboardingSpaceDemoController>(source, monitor, pipeline, manager, logger,
                                                                     std::move(file));
    }

    // The file sits in a "state" subfolder that does not exist yet, so a start that keeps a record
    // must create the folder. Each call makes a new object, so load() always reads what is on disk
    // at that moment.
    OnboardingSpaceDemoStateFile stateFile() const
    {
        return OnboardingSpaceDemoStateFile(stateFolder.filePath(QStringLiteral("state/DemoState.json")));
    }

    // Runs start to completion; std::nullopt means the demo is running, and any string is the
    // warning shown to the user.
    std::optional<QString> start(PermissionSummary summary = test::grantedPermissions())
    {
        return runTask(controller->start(summary));
    }

    // Waits until the events task has handled everything queued.
    bool drained() { return waitUntil([&] { return monitor->queue.pendingCount() == 0; }); }

    // Shared by pipeline and manager, so "apply:", "applied:", "cancelled:" and "restore" entries
    // interleave in the order they happened.
    std::shared_ptr<QStringList> timeline = std::make_shared<QStringList>();
    std::shared_ptr<test::FakeSnapshotSource> source = std::make_shared<test::FakeSnapshotSource>(
        SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(1, 1)));
    std::shared_ptr<test::FakeSpaceMonitor> monitor = std::make_shared<test::FakeSpaceMonitor>();
    std::shared_ptr<test::TimelinePipeline> pipeline = std::make_shared<test::TimelinePipeline>(timeline);
    std::shared_ptr<test::FakeStateManager> manager = std::make_shared<test::FakeStateManager>(timeline);
    std::shared_ptr<test::RecordingDiagnosticsLogger> logger = std::make_shared<test::RecordingDiagnosticsLogger>();
    // Held by shared_ptr because detached coroutines below take their own copy and keep the
    // controller alive while they run.
    std::shared_ptr<OnboardingSpaceDemoController> controller;
    // Removed with the fixture, taking any state file with it.
    QTemporaryDir stateFolder;
};

TEST_F(DemoControllerTests, StartCapturesStartsTheMonitorAndLogs)
{
    // With granted permissions and a four-space snapshot, start succeeds and the controller now
    // holds the captured settings.
    EXPECT_EQ(start(), std::nullopt);
    EXPECT_TRUE(controller->isRunning());
    EXPECT_TRUE(controller->holdsRestoreState());
    // Four spaces but three templates, so the fourth space has no profile.
    EXPECT_EQ(controller->demoProfiles().size(), 3);
    EXPECT_EQ(monitor->startCount, 1);
    // The log entry is awaited rather than checked at once, since it may be written after start
    // has returned.
    ASSERT_TRUE(waitUntil([&] { return logger->contains(u"Onboarding Spaces demo started."_s); }));
    const auto event = logger->find(u"Onboarding Spaces demo started."_s);
    EXPECT_EQ(event->context.value(u"profileCount"_s), u"3"_s);
    EXPECT_EQ(event->context.value(u"source"_s), u"onboardingSpaceDemo"_s);
    EXPECT_EQ(event->category, DiagnosticCategory::app);
}

// Each refusal returns its own warning and leaves nothing captured, held or started.
TEST_F(DemoControllerTests, RefusalsAnswerWithTheirWarningAndChangeNothing)
{
    // arrange changes the fakes before the start; summary is the permission state passed to start;
    // warning is the exact text start must return.
    struct Refusal {
        const char* name;
        std::function<void(DemoControllerTests&)> arrange;
        PermissionSummary summary;
        QString warning;
    };
    const std::vector<Refusal> refusals = {
        {"automation unknown", [](DemoControllerTests&) {},
         test::permissions(PermissionStatusState::granted, PermissionStatusState::unknown),
         OnboardingSpaceDemoController::permissionsWarning()},
        {"accessibility missing", [](DemoControllerTests&) {},
         test::permissions(PermissionStatusState::missing, PermissionStatusState::granted),
         OnboardingSpaceDemoController::permissionsWarning()},
        {"automation check failed for a reason of its own", [](DemoControllerTests&) {},
         [] {
             // A check that could not verify returns its own reason, and the warning quotes that
             // reason instead of the generic permissions text.
             PermissionSummary summary = test::grantedPermissions();
             summary.automationSystemEvents = {PermissionStatusState::unknown, u"could not verify"_s,
                                               u"Could not read \u201Cx\u201D: not a regular file."_s};
             return summary;
         }(),
         u"Live Space switching is disabled because Varnulo could not verify its permissions: Could not read "
         "\u201Cx\u201D: not a regular file. You can continue and configure Spaces later."_s},
        {"no snapshot",
         [](DemoControllerTests& t) {
             // Replaces the fixture's queued success, so the first capture fails.
             t.source->immediateResults = {SpaceInventoryCaptureResult::failure(SpaceInventoryFailure{})};
         },
         test::grantedPermissions(), OnboardingSpaceDemoController::noSnapshotWarning()},
        {"no regular Space with a UUID",
         [](DemoControllerTests& t) {
             // One space has no uuid and the other is fullscreen, so neither gets a profile and
             // the demo has nothing to switch.
             t.source->immediateResults = {SpaceInventoryCaptureResult::success(
                 snapshotOf({regularSpace(u"D"_s, 1, 1, std::nullopt, true), fullscreenSpace(u"D"_s, 2, u"f"_s)}))};
         },
         test::grantedPermissions(), OnboardingSpaceDemoController::noRegularSpacesWarning()},
        {"settings unreadable", [](DemoControllerTests& t) { t.manager->capturedState = std::nullopt; },
         test::grantedPermissions(), OnboardingSpaceDemoController::stateCaptureWarning()},
    };
    // Each round first resets the source and the manager to a valid setup, so only this refusal's
    // arrange makes start fail and no earlier round leaks into it.
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        source->immediateResults = {SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(3, 1))};
        manager->capturedState = test::everySetting(true);
        refusal.arrange(*this);
        // A fresh controller, so nothing held from an earlier round could hide a refusal.
        rebuild();
        EXPECT_EQ(start(refusal.summary), refusal.warning);
        EXPECT_FALSE(controller->isRunning());
        EXPECT_FALSE(controller->holdsRestoreState());
        EXPECT_FALSE(monitor->started);
    }
    // Checked once after all rounds: no refusal may trigger a restore, since none captured
    // anything.
    EXPECT_TRUE(manager->restoredStates.isEmpty()) << "nothing was captured, so nothing is restored";
}

// switchTo(4, 2) moves to the second of four spaces, S2, which maps to Writing Space.
TEST_F(DemoControllerTests, SwitchesApplyTheMappedProfileAndIgnoreOthers)
{
    ASSERT_EQ(start(), std::nullopt);
    monitor->switchTo(4, 2);
    ASSERT_TRUE(waitUntil([&] { return timeline->contains(u"applied:Writing Space"_s); }));
    // The run targets the space switched to, and its context refers to the id of the profile
    // passed to the pipeline.
    EXPECT_EQ(pipeline->contexts.last().target.spaceUUID, SpaceUUID{u"S2"_s});
    EXPECT_EQ(pipeline->contexts.last().desktopConfigurationID, pipeline->profiles.last().id);
    ASSERT_TRUE(waitUntil([&] { return logger->contains(u"Onboarding Spaces demo profile applied."_s); }));
    const auto applied = logger->find(u"Onboarding Spaces demo profile applied."_s);
    EXPECT_EQ(applied->context.value(u"profileName"_s), u"Writing Space"_s);
    EXPECT_EQ(applied->context.value(u"spaceUUID"_s), u"S2"_s);
    EXPECT_EQ(applied->context.value(u"failedActionCount"_s), u"0"_s);

    // S4 has no profile, so the switch is logged as ignored and the pipeline is not called again.
    monitor->switchTo(4, 4);
    ASSERT_TRUE(waitUntil([&] { return logger->contains(u"Onboarding Spaces demo ignored unmapped Space."_s); }));
    EXPECT_EQ(logger->find(u"Onboarding Spaces demo ignored unmapped Space."_s)->context.value(u"spaceUUID"_s), u"S4"_s);
    EXPECT_EQ(pipeline->profiles.size(), 1);
}

// holdRuns keeps the first apply in flight; lingerAfterCancel makes it end 150 ms after its
// cancel, so a newer apply that did not wait would write before "cancelled:".
TEST_F(DemoControllerTests, ANewerSwitchCancelsTheOlderApplyAndWaitsForItToLetGo)
{
    ASSERT_EQ(start(), std::nullopt);
    pipeline->holdRuns = true;
    pipeline->lingerAfterCancel = std::chrono::milliseconds(150);
    monitor->switchTo(4, 2);
    ASSERT_TRUE(waitUntil([&] { return timeline->contains(u"apply:Writing Space"_s); }));
    // Only the first run stays held; the second may finish.
    pipeline->holdRuns = false;
    monitor->switchTo(4, 3);
    ASSERT_TRUE(waitUntil([&] { return timeline->contains(u"applied:Presenting Space"_s); }));
    // Keeps only the apply entries, dropping anything else the fakes record, so the order check
    // sees just the two runs.
    const QStringList applies = timeline->filter(QRegularExpression(u"^(apply|applied|cancelled):"_s));
    EXPECT_EQ(applies, (QStringList{u"apply:Writing Space"_s, u"cancelled:Writing Space"_s, u"apply:Presenting Space"_s,
                                    u"applied:Presenting Space"_s}))
        << "the older apply ends before the newer one writes anything";
}

TEST_F(DemoControllerTests, StopAwaitsTheCancelledApplyBeforeRestoringOnce)
{
    // The apply to S3 is left in flight, so stop must cancel it and wait for it before restoring.
    ASSERT_EQ(start(), std::nullopt);
    pipeline->holdRuns = true;
    pipeline->lingerAfterCancel = std::chrono::milliseconds(150);
    monitor->switchTo(4, 3);
    ASSERT_TRUE(waitUntil([&] { return pipeline->inFlight == 1; }));

    // The second stop finds the restore done and must not restore or log again.
    runTask(controller->stop());
    runTask(controller->stop());
    EXPECT_EQ(timeline->filter(u"restore"_s).size(), 1);
    EXPECT_LT(timeline->indexOf(u"cancelled:Presenting Space"_s), timeline->indexOf(u"restore"_s));
    // What is restored is what FakeStateManager returned at capture, not the Presenting Space
    // settings the cancelled run was applying.
    EXPECT_EQ(manager->restoredStates, (QList<OnboardingSpaceDemoSystemState>{{
        {B::dockVisibility, true},
        {B::menuBarVisibility, false},
        {B::darkMode, true},
        {B::stageManager, false}}}));
    EXPECT_FALSE(monitor->started);
    EXPECT_FALSE(controller->isRunning());
    ASSERT_TRUE(waitUntil([&] { return logger->contains(u"Onboarding Spaces demo restored previous system settings."_s); }));
    // Lets any late log entry arrive before counting, so a second entry from the second stop would
    // show.
    ASSERT_TRUE(test::drainEvents());
    EXPECT_EQ(logger->count(u"Onboarding Spaces demo restored previous system settings."_s), 1);
}

// restoreGate blocks the restore once it has begun, so the second stop arrives while the first is
// mid-restore.
TEST_F(DemoControllerTests, ASecondStopDuringTheRestoreReturnsOnlyOnceTheSettingsAreBack)
{
    ASSERT_EQ(start(), std::nullopt);
    manager->restoreGate = std::make_shared<test::Gate>();
    bool firstDone = false;
    bool secondDone = false;
    // The coroutine takes its own copy of the controller and reports completion through the flag.
    detach([](std::shared_ptr<OnboardingSpaceDemoController> c, bool* done) -> QCoro::Task<> {
        co_await c->stop();
        *done = true;
    }(controller, &firstDone));
    ASSERT_TRUE(waitUntil([&] { return timeline->contains(u"restore"_s); }));
    detach([](std::shared_ptr<OnboardingSpaceDemoController> c, bool* done) -> QCoro::Task<> {
        co_await c->stop();
        *done = true;
    }(controller, &secondDone));
    // With the event loop drained and the gate closed, the second stop must still be waiting
    // rather than returning early.
    ASSERT_TRUE(test::drainEvents());
    EXPECT_FALSE(secondDone);
    manager->restoreGate->open();
    ASSERT_TRUE(waitUntil([&] { return firstDone && secondDone; }));
    // Both stops finished after one restore; the second waited on the first instead of running its
    // own.
    EXPECT_EQ(manager->restoredStates.size(), 1);
}

TEST_F(DemoControllerTests, StopWithoutACaptureLogsNothing)
{
    // Never started: nothing captured, so stop neither restores nor logs.
    runTask(controller->stop());
    ASSERT_TRUE(test::drainEvents());
    EXPECT_TRUE(logger->messages().isEmpty());
    EXPECT_TRUE(manager->restoredStates.isEmpty());
}

// A start on a running demo returns the same answer without capturing again, but a start whose
// permissions are no longer granted stops the demo and restores once.
TEST_F(DemoControllerTests, StartWhileRunningCapturesNothingNewButLostPermissionsStopIt)
{
    ASSERT_EQ(start(), std::nullopt);
    // The second start takes no new capture, which would otherwise record the demo's own settings
    // as the ones to put back.
    EXPECT_EQ(start(), std::nullopt);
    EXPECT_EQ(manager->captureCount, 1);
    EXPECT_EQ(start(test::permissions(PermissionStatusState::granted, PermissionStatusState::missing)),
              OnboardingSpaceDemoController::permissionsWarning());
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(manager->restoredStates.size(), 1);
}

TEST_F(DemoControllerTests, AStartStoppedWhileCapturingDiscardsItsCaptureAndRunsNothing)
{
    // captureGate holds the capture open, so stop is called between the start's capture call and
    // its answer.
    manager->captureGate = std::make_shared<test::Gate>();
    // The outer optional tells "no answer yet" from an answer of std::nullopt, meaning the start
    // succeeded.
    std::optional<std::optional<QString>> answer;
    detach([](std::shared_ptr<OnboardingSpaceDemoController> c, auto* out) -> QCoro::Task<> {
        out->emplace(co_await c->start(test::grantedPermissions()));
    }(controller, &answer));
    ASSERT_TRUE(waitUntil([&] { return manager->captureCount == 1; }));
    runTask(controller->stop());
    manager->captureGate->open();
    // The start still answers once its capture is released, but the stop came first, so that
    // capture is thrown away.
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(controller->holdsRestoreState());
    EXPECT_FALSE(monitor->started);
    EXPECT_TRUE(manager->restoredStates.isEmpty());
}

// Two starts both reach the capture before either finishes; the manager hands out the queued
// states.
TEST_F(DemoControllerTests, OfTwoOverlappingStartsOnlyTheNewerCaptureIsKept)
{
    manager->captureGate = std::make_shared<test::Gate>();
    manager->queuedStates = {test::everySetting(false),
                             test::everySetting(true)};
    // Counts answered starts, so the test waits for both to finish before checking.
    int answered = 0;
    const auto startOne = [](std::shared_ptr<OnboardingSpaceDemoController> c, int* count) -> QCoro::Task<> {
        co_await c->start(test::grantedPermissions());
        ++*count;
    };
    detach(startOne(controller, &answered));
    ASSERT_TRUE(waitUntil([&] { return manager->captureCount == 1; }));
    // The second start reads the settings as the first left them, which must not win.
    detach(startOne(controller, &answered));
    ASSERT_TRUE(waitUntil([&] { return manager->captureCount == 2; }));
    manager->captureGate->open();
    ASSERT_TRUE(waitUntil([&] { return answered == 2; }));
    // Both starts answered, yet the monitor started once, and the only restore puts back
    // everySetting(true).
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(monitor->startCount, 1);
    runTask(controller->stop());
    EXPECT_EQ(manager->restoredStates, (QList<OnboardingSpaceDemoSystemState>{test::everySetting(true)}));
}

// A switch made while stopped must not be applied once the demo starts again.
TEST_F(DemoControllerTests, EventsBufferedBeforeAStopAreNeverAppliedByALaterStart)
{
    ASSERT_EQ(start(), std::nullopt);
    runTask(controller->stop());
    // A switch seen while stopped stays in the monitor's stream.
    monitor->switchTo(4, 2, QDateTime::currentDateTimeUtc().addSecs(-1));
    // The fixture's queued snapshot was used by the first start, so the second needs its own.
    source->immediateResults.push_back(SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(4, 1)));
    ASSERT_EQ(start(), std::nullopt);
    // Waits until the events task has emptied the queue, so the buffered switch has been seen
    // before the marker is sent.
    ASSERT_TRUE(drained());

    // A later switch is the marker: once it is applied, the buffered one would have been too.
    monitor->switchTo(4, 3);
    ASSERT_TRUE(waitUntil([&] { return timeline->contains(u"applied:Presenting Space"_s); }));
    ASSERT_EQ(pipeline->profiles.size(), 1);
    EXPECT_EQ(pipeline->profiles.first().name, QStringLiteral("Presenting Space"));
}

// The event is pushed straight onto the monitor's queue with target S2 and a snapshot the test
// treats as naming another current desktop; the controller must drop it.
TEST_F(DemoControllerTests, AnEventWhoseTargetIsNotTheCapturedCurrentDesktopIsIgnored)
{
    ASSERT_EQ(start(), std::nullopt);
    SpaceInventorySnapshot snapshot = test::singleDisplaySnapshot(4, 1);
    ActiveDesktopTarget target;
    target.spaceUUID = SpaceUUID{u"S2"_s};
    target.displayUUID = DisplayUUID{u"D"_s};
    monitor->queue.push(SpaceMonitorEvent::activeDesktopChanged(target, snapshot));
    // A later switch whose target is the current desktop is the marker.
    monitor->switchTo(4, 3);
    ASSERT_TRUE(waitUntil([&] { return timeline->contains(u"applied:Presenting Space"_s); }));
    ASSERT_EQ(pipeline->profiles.size(), 1);
    EXPECT_EQ(pipeline->profiles.first().name, QStringLiteral("Presenting Space"));
}

TEST_F(DemoControllerTests, TheCapturedStateIsKeptOnDiskWhileHeldAndRemovedAfterTheRestore)
{
    // With a state file, the captured settings go to disk before the demo changes anything.
    rebuild(stateFile());
    ASSERT_EQ(start(), std::nullopt);
    const QFileInfo info(stateFile().path());
    ASSERT_TRUE(info.exists());
    // The record must not be readable by group or others, nor writable by others.
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
    EXPECT_EQ(stateFile().load(), (OnboardingSpaceDemoSystemState{{B::dockVisibility, true},
                                                                  {B::menuBarVisibility, false},
                                                                  {B::darkMode, true},
                                                                  {B::stageManager, false}}));
    // A full restore removes the file.
    runTask(controller->stop());
    EXPECT_FALSE(QFileInfo::exists(stateFile().path()));
}

// The older record owes Dock and Dark Mode; the new capture reads the values the demo left behind
// and must not overwrite those.
TEST_F(DemoControllerTests, AStartAfterAFailedRestoreKeepsTheOlderValuesToPutBack)
{
    // A failed restore of an earlier run left Dock hidden and Dark Mode on owed; the demo's own
    // changes are what is set now.
    stateFile().save(OnboardingSpaceDemoSystemState{{B::dockVisibility, true}, {B::darkMode, true}});
    // This capture reads Dock shown, Menu bar shown, Dark Mode off and Stage Manager on.
    manager->capturedState = OnboardingSpaceDemoSystemState{{B::dockVisibility, false},
                                                            {B::menuBarVisibility, false},
                                                            {B::darkMode, false},
                                                            {B::stageManager, true}};
    rebuild(stateFile());
    ASSERT_EQ(start(), std::nullopt);
    // Merge example: Dock and Dark Mode keep the older true from the file; Menu bar false and
    // Stage Manager true come from the new capture, which had no older value for them.
    const OnboardingSpaceDemoSystemState owed{{B::dockVisibility, true},
                                              {B::menuBarVisibility, false},
                                              {B::darkMode, true},
                                              {B::stageManager, true}};
    EXPECT_EQ(stateFile().load(), owed);
    runTask(controller->stop());
    EXPECT_EQ(manager->restoredStates, (QList<OnboardingSpaceDemoSystemState>{owed}));
    EXPECT_FALSE(QFileInfo::exists(stateFile().path()));
}

// One failed Dock result makes the restore partial; only Dock stays owed.
TEST_F(DemoControllerTests, AFailedRestoreIsReportedOnceWithTheValuesAndKeptForTheNextTry)
{
    rebuild(stateFile());
    ASSERT_EQ(start(), std::nullopt);
    // actionID is set by hand so the outcome can match this result to dockVisibility.
    ActionResult dock = test::resultWithStatus(ActionStatus::failed, u"Dock visibility"_s,
                                               QStringLiteral("Dock visibility could not be changed."));
    dock.actionID = u"dockVisibility"_s;
    manager->restoreResults = QList<ActionResult>{dock, test::builtInResult(BuiltInActionType::menuBarVisibility, ActionStatus::success),
                                                  test::builtInResult(BuiltInActionType::darkMode, ActionStatus::success),
                                                  test::builtInResult(BuiltInActionType::stageManager, ActionStatus::success)};
    runTask(controller->stop());
    // The message is handed out once; a second take returns std::nullopt, so the page shows it
    // only once.
    const std::optional<QString> message = controller->takeRestoreFailureMessage();
    ASSERT_TRUE(message.has_value());
    // dockVisibility true is described as "Dock: hidden"; the message ends with the failed
    // action's own text.
    EXPECT_EQ(*message, u"Previous system settings could not be restored. Set them back to Dock: hidden; Varnulo tries "_s
                        u"again at its next launch. Dock visibility could not be changed."_s);
    EXPECT_EQ(controller->takeRestoreFailureMessage(), std::nullopt);
    const QString failedEntry = QStringLiteral("Onboarding Spaces demo could not restore previous system settings.");
    ASSERT_TRUE(waitUntil([&] { return logger->contains(failedEntry); }));
    const auto event = logger->find(failedEntry);
    EXPECT_EQ(event->level, DiagnosticLevel::warning);
    EXPECT_EQ(event->context.value(u"failedActionCount"_s), u"1"_s);
    EXPECT_EQ(event->context.value(u"settingsToRestore"_s), u"Dock: hidden"_s);
    EXPECT_FALSE(logger->contains(u"Onboarding Spaces demo restored previous system settings."_s));

    // Only what is still owed stays on disk and in hand; the next stop tries again.
    const OnboardingSpaceDemoSystemState owed{{B::dockVisibility, true}};
    EXPECT_EQ(stateFile().load(), owed);
    EXPECT_TRUE(controller->holdsRestoreState());
    // Back to the default results, so the next stop succeeds and clears what is left.
    manager->restoreResults.reset();
    runTask(controller->stop());
    EXPECT_EQ(manager->restoredStates.last(), owed);
    EXPECT_FALSE(QFileInfo::exists(stateFile().path()));
    EXPECT_FALSE(controller->holdsRestoreState());
}

// The steps a user took: a restore that failed for the Dock alone, then the demo again once the
// failure was gone. Every setting the second run changes is recorded and put back.
TEST_F(DemoControllerTests, ARestartedDemoAfterAPartlyFailedRestoreRecordsAndRestoresEverySetting)
{
    // FakeSystemSettings is shared by the pipeline and the state manager, so an apply changes the
    // same values a capture reads and a restore writes.
    auto system = std::make_shared<test::FakeSystemSettings>();
    system->values = test::everySetting(false);
    // Stage Manager on makes the starting values differ from the all-false setting, so a restore
    // to the wrong values shows.
    system->values.setValue(B::stageManager, true);
    const OnboardingSpaceDemoSystemState before = system->values;
    auto systemPipeline = std::make_shared<test::FakeSystemPipeline>(system);
    controller = std::make_shared<OnboardingSpaceDemoController>(
        source, monitor, systemPipeline, std::make_shared<test::FakeSystemStateManager>(system), logger, stateFile());
    // defaultResult serves every capture, so both starts below find four spaces.
    source->defaultResult = SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(4, 1));

    // Setting Dock fails, so the restore after the first run cannot bring Dock back and leaves it
    // owed.
    system->failingSets = {BuiltInActionType::dockVisibility};
    ASSERT_EQ(start(), std::nullopt);
    monitor->switchTo(4, 2);
    ASSERT_TRUE(waitUntil([&] { return systemPipeline->finishedRuns == 1; }));
    runTask(controller->stop());
    // Only Dock's value from before the demo stays in the record.
    EXPECT_EQ(stateFile().load(), (OnboardingSpaceDemoSystemState{{B::dockVisibility, false}}));
    ASSERT_TRUE(controller->takeRestoreFailureMessage().has_value());

    system->failingSets.clear();
    ASSERT_EQ(start(), std::nullopt);
    // The second start merges the owed Dock value with its fresh capture, giving exactly the
    // settings from before the first run.
    EXPECT_EQ(stateFile().load(), before) << "the record holds every setting before the demo changes any";
    monitor->switchTo(4, 2);
    ASSERT_TRUE(waitUntil([&] { return systemPipeline->finishedRuns == 2; }));
    // The switch changed at least one setting, so the final comparison proves the restore did
    // work.
    EXPECT_NE(system->values, before);
    runTask(controller->stop());
    EXPECT_EQ(system->values, before);
    EXPECT_FALSE(QFileInfo::exists(stateFile().path()));
    EXPECT_EQ(controller->takeRestoreFailureMessage(), std::nullopt);
}

// No setting is changed without a way back: when the record cannot be written the demo does not
// start, says why on its page and logs it.
TEST_F(DemoControllerTests, AStartThatCannotKeepItsRecordChangesNothingAndSaysSo)
{
    // Each row blocks the state file a different way, so it cannot be written.
    const struct {
        const char* name;
        std::function<bool(const QString& path)> block;
    } table[] = {
        {"a folder in the file's place", [](const QString& path) { return QDir().mkpath(path); }},
        {"a file in the folder's place",
         [](const QString& path) {
             // A plain file where the state folder should be, so the folder cannot be made.
             QFile file(QFileInfo(path).absolutePath());
             return file.open(QIODevice::WriteOnly);
         }},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const OnboardingSpaceDemoStateFile file(folder.filePath(u"state/DemoState.json"_s));
        // Checks that the blocking itself succeeded, so a failed start is down to the record
        // alone.
        ASSERT_TRUE(row.block(file.path()));
        // Cleared per row, so find sees only this row's event.
        logger->clear();
        source->defaultResult = SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(4, 1));
        rebuild(file);
        const std::optional<QString> warning = start();
        ASSERT_TRUE(warning.has_value());
        EXPECT_TRUE(warning->startsWith(u"Live Space switching is unavailable because Varnulo could not keep a record of "
                                        u"your current system settings"_s))
            << warning->toStdString();
        // The warning names the place it could not write.
        EXPECT_TRUE(warning->contains(folder.path())) << "names where and why";
        EXPECT_FALSE(controller->isRunning());
        EXPECT_FALSE(controller->holdsRestoreState());
        EXPECT_FALSE(monitor->started);
        // A switch after a failed start applies nothing.
        monitor->switchTo(4, 2);
        ASSERT_TRUE(test::drainEvents());
        EXPECT_TRUE(pipeline->profiles.isEmpty()) << "nothing applied";
        const auto event = logger->find(u"Onboarding Spaces demo could not keep a record of the system settings."_s);
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->level, DiagnosticLevel::error);
        EXPECT_EQ(event->context.value(u"stateFile"_s), file.path());
        // Nothing was captured, so stop restores nothing.
        runTask(controller->stop());
        EXPECT_TRUE(manager->restoredStates.isEmpty());
    }
}

// The X server going away ends the process without its event loop: what is held, and what the
// file owes for the rest (a restore still running holds nothing), goes back by blocking runs.
TEST_F(DemoControllerTests, ALostDisplayPutsBackWhatIsOwedWithoutTheEventLoop)
{
    // A running demo with a record on disk.
    rebuild(stateFile());
    ASSERT_EQ(start(), std::nullopt);
    EXPECT_TRUE(controller->isRunning());
    // Menu bar fails, so after the blocking restore one setting is still owed.
    manager->restoreResults = QList<ActionResult>{test::builtInResult(BuiltInActionType::dockVisibility, ActionStatus::success),
                                                  test::builtInResult(BuiltInActionType::menuBarVisibility, ActionStatus::failed),
                                                  test::builtInResult(BuiltInActionType::darkMode, ActionStatus::success),
                                                  test::builtInResult(BuiltInActionType::stageManager, ActionStatus::success)};
    // Blocking call: when it returns, the restore has run and its results have been written back.
    controller->restoreWithoutEventLoop();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(monitor->started);
    EXPECT_EQ(timeline->filter(u"restore without event loop"_s).size(), 1);
    EXPECT_EQ(manager->restoredStates, (QList<OnboardingSpaceDemoSystemState>{{
        {B::dockVisibility, true},
        {B::menuBarVisibility, false},
        {B::darkMode, true},
        {B::stageManager, false}}}));
    // Only the failed Menu bar value is owed, both in the file and in the controller's restore
    // state.
    const OnboardingSpaceDemoSystemState owed{{B::menuBarVisibility, false}};
    EXPECT_EQ(stateFile().load(), owed) << "what did not read back stays in the file";
    EXPECT_EQ(controller->restoreState(), owed);
    EXPECT_TRUE(logger->contains(u"Onboarding Spaces demo could not restore previous system settings."_s));

    // A restore task cut short holds nothing in hand: the file says what is owed.
    stateFile().save(OnboardingSpaceDemoSystemState{{B::dockVisibility, true}, {B::stageManager, true}});
    rebuild(stateFile());
    manager->restoreResults.reset();
    // The file's two values are restored, then the file is removed.
    controller->restoreWithoutEventLoop();
    EXPECT_EQ(manager->restoredStates.last(), (OnboardingSpaceDemoSystemState{
        {B::dockVisibility, true},
        {B::stageManager, true}}));
    EXPECT_FALSE(QFileInfo::exists(stateFile().path()));
    EXPECT_TRUE(logger->contains(u"Onboarding Spaces demo restored previous system settings."_s));

    // Nothing owed: nothing runs.
    const qsizetype restores = manager->restoredStates.size();
    controller->restoreWithoutEventLoop();
    EXPECT_EQ(manager->restoredStates.size(), restores);
}

// --- What a restore left undone ---

// One changer at a time: the demo holds the lock from before its capture for as long as it runs
// or owes anything; refused, it says who changes the settings and changes nothing; every way a
// start ends short lets the lock go again.
TEST_F(DemoControllerTests, TheDemoIsTheOneChangerFromItsCaptureUntilNothingIsOwed)
{
    // Both locks share one state, so one hold refuses the other; each lock's name is what the
    // other's refusal names.
    auto lockState = std::make_shared<test::FakeChangeLockState>();
    auto demoLock = std::make_shared<test::FakeChangeLock>(lockState, u"Varnulo"_s);
    test::FakeChangeLock probe(lockState, u"the discovery probe (process 7)"_s);
    // Only the lock is given; no other-changes or own-changes predicate is set.
    controller = std::make_shared<OnboardingSpaceDemoController>(source, monitor, pipeline, manager, logger, stateFile(),
                                                                 OnboardingSpaceDemoController::Exclusion{.lock = demoLock, .otherChangesRunning = {}, .ownChangesRunning = {}});

    // Refused while the probe changes settings: nothing captured, recorded or started.
    SystemSettingsChangeLocking::Attempt probeHold = probe.tryHold();
    ASSERT_TRUE(probeHold.hold);
    // The warning names who holds the lock.
    EXPECT_EQ(start(), OnboardingSpaceDemoController::changerWarning(
                           u"the discovery probe (process 7) is changing the system settings right now"_s));
    EXPECT_EQ(manager->captureCount, 0);
    EXPECT_FALSE(QFileInfo::exists(stateFile().path()));
    EXPECT_FALSE(monitor->started);
    EXPECT_FALSE(controller->holdsChanges());
    // Replacing the Attempt lets the probe's hold go.
    probeHold = {};

    // Every refusal after the hold was taken lets it go again.
    struct Refusal {
        const char* name;
        std::function<void()> arrange;
    };
    // Each refusal happens after the demo took the lock.
    const Refusal refusals[] = {
        {"no snapshot", [&] { source->immediateResults.push_back(SpaceInventoryCaptureResult::failure(SpaceInventoryFailure{})); }},
        {"capture failed", [&] { manager->queuedStates.clear(); manager->capturedState = std::nullopt; }},
        {"no record", [&] { QDir().mkpath(stateFile().path()); }},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        // Saved so it can be put back after "capture failed" clears it.
        const std::optional<OnboardingSpaceDemoSystemState> captured = manager->capturedState;
        // Clears any snapshot still queued from an earlier round.
        source->immediateResults.clear();
        refusal.arrange();
        EXPECT_NE(start(), std::nullopt);
        EXPECT_FALSE(controller->holdsChanges());
        // The probe can take the lock, so the demo let it go; the Attempt is a temporary, dropped
        // at the end of the statement as probeHold was above.
        EXPECT_TRUE(probe.tryHold().hold);
        // Brings back the capture for the next round, or all settings off if there was none.
        manager->capturedState = captured.value_or(test::everySetting(false));
        // Removes the "no record" folder, and with it any file written there.
        QDir(stateFile().path()).removeRecursively();
    }

    // Running: the probe is refused.
    source->immediateResults.push_back(SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(4, 1)));
    ASSERT_EQ(start(), std::nullopt);
    EXPECT_TRUE(controller->holdsChanges());
    EXPECT_FALSE(probe.tryHold().hold);

    // A failed restore still owes: the lock stays.
    manager->restoreResults = QList<ActionResult>{test::builtInResult(B::dockVisibility, ActionStatus::failed)};
    runTask(controller->stop());
    EXPECT_TRUE(controller->holdsChanges());
    EXPECT_FALSE(probe.tryHold().hold);

    // Once everything is back, it goes.
    manager->restoreResults.reset();
    runTask(controller->stop());
    EXPECT_FALSE(controller->holdsChanges());
    EXPECT_FALSE(QFileInfo::exists(stateFile().path()));
    EXPECT_TRUE(probe.tryHold().hold);
}

// A restore waits for the application's other changes (a rule run) to end, so that none of their
// writes lands after it read back; one that does not end in time leaves what is owed owed.
TEST_F(DemoControllerTests, ARestoreWaitsForOtherChangesToEnd)
{
    // Captured by reference, so the test can change it while stop polls; each poll also records
    // what it saw in the timeline.
    bool otherRunning = false;
    controller = std::make_shared<OnboardingSpaceDemoController>(
        source, monitor, pipeline, manager, logger, stateFile(),
        OnboardingSpaceDemoController::Exclusion{.lock = nullptr, .otherChangesRunning = [&] {
            timeline->append(otherRunning ? u"other running"_s : u"other ended"_s);
            return otherRunning;
        }, .ownChangesRunning = {}});
    source->immediateResults.push_back(SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(4, 1)));
    ASSERT_EQ(start(), std::nullopt);

    // Still running past the bound: nothing restored, the record and the owed values kept.
    otherRunning = true;
    runTask(controller->stop());
    EXPECT_FALSE(timeline->contains(u"restore"_s));
    EXPECT_TRUE(logger->contains(u"Onboarding Spaces demo restore postponed."_s));
    EXPECT_TRUE(controller->holdsRestoreState());
    EXPECT_TRUE(stateFile().load().has_value());
    const std::optional<QString> message = controller->takeRestoreFailureMessage();
    ASSERT_TRUE(message.has_value());
    // The failure message names every captured setting, since none was put back.
    EXPECT_TRUE(message->contains(OnboardingSpaceDemoRestoreOutcome::describe(*manager->capturedState))) << message->toStdString();

    // It ends a moment after the next stop began: the restore comes after.
    timeline->clear();
    // Flips 300 ms into the next stop's wait, which keeps polling until then.
    QTimer::singleShot(300, [&] { otherRunning = false; });
    runTask(controller->stop());
    ASSERT_TRUE(timeline->contains(u"restore"_s)) << timeline->join(u", "_s).toStdString();
    // The last poll before the restore saw the other change ended.
    EXPECT_EQ(timeline->at(timeline->indexOf(u"restore"_s) - 1), u"other ended"_s);
    // A full restore removes the record.
    EXPECT_FALSE(stateFile().load().has_value());
}

// A postponed restore says what was really still under way: the demo's own change (a cancelled set
// whose process its runner gave up on) is no rule run, and a rule run is not the demo's.
TEST_F(DemoControllerTests, APostponedRestoreNamesWhatWasStillUnderWay)
{
    // reason is what the postponed log entry gives; messageHas is text the user's message must
    // contain.
    const struct {
        const char* name;
        bool ownRunning;
        bool otherRunning;
        const char* reason;
        const char* messageHas;
    } rows[] = {
        {"the demo's own change", true, false, "the demo's own change did not end", "the demo's own last change"},
        {"a rule run", false, true, "a rule run is still changing settings", "a rule run's change"},
        {"both", true, true, "the demo's own change did not end", "the demo's own last change"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new logger and controller per row, and no leftover file, so each row starts from
        // nothing.
        logger = std::make_shared<test::RecordingDiagnosticsLogger>();
        QFile::remove(stateFile().path());
        controller = std::make_shared<OnboardingSpaceDemoController>(
            source, monitor, pipeline, manager, logger, stateFile(),
            OnboardingSpaceDemoController::Exclusion{.lock = nullptr,
                                                     .otherChangesRunning = [&] { return row.otherRunning; },
                                                     .ownChangesRunning = [&] { return row.ownRunning; }});
        source->immediateResults.push_back(SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(4, 1)));
        ASSERT_EQ(start(), std::nullopt);
        timeline->clear();
        // Both predicates stay true for the whole wait, so stop ends without restoring.
        runTask(controller->stop());
        EXPECT_FALSE(timeline->contains(u"restore"_s));
        const auto postponed = logger->find(u"Onboarding Spaces demo restore postponed."_s);
        ASSERT_TRUE(postponed.has_value());
        EXPECT_EQ(postponed->context.value(u"reason"_s), QString::fromLatin1(row.reason));
        const std::optional<QString> message = controller->takeRestoreFailureMessage();
        ASSERT_TRUE(message.has_value());
        EXPECT_TRUE(message->contains(QString::fromLatin1(row.messageHas))) << message->toStdString();
        EXPECT_TRUE(stateFile().load().has_value()) << "what is owed stays owed";
    }
}

// Builds results keyed by actionID and checks which settings the outcome still owes and how
// describe words them.
TEST(DemoRestoreOutcome, NamesEverySettingStillOwedWithItsValue)
{
    // Sets both the name and the actionID to the given id, so outcomes match results by id.
    const auto result = [](const char* id, ActionStatus status) {
        ActionResult made = test::resultWithStatus(status, QString::fromLatin1(id));
        made.actionID = QString::fromLatin1(id);
        return made;
    };
    using S = ActionStatus;
    // Every row starts from this captured state of four settings.
    const OnboardingSpaceDemoSystemState state{{B::dockVisibility, true},
                                               {B::menuBarVisibility, false},
                                               {B::darkMode, true},
                                               {B::stageManager, false}};
    // unrestored is what is still owed; described is describe's text, and an empty text means the
    // outcome succeeded.
    const struct {
        const char* name;
        QList<ActionResult> results;
        OnboardingSpaceDemoSystemState unrestored;
        QString described;
    } table[] = {
        {"all back",
         {result("dockVisibility", S::success), result("menuBarVisibility", S::success), result("darkMode", S::success),
          result("stageManager", S::success), result("focus", S::skipped)},
         {},
         u""_s},
        {"dock and dark mode failed",
         {result("dockVisibility", S::timedOut), result("menuBarVisibility", S::success),
          result("darkMode", S::verificationFailed), result("stageManager", S::success)},
         {{B::dockVisibility, true}, {B::darkMode, true}},
         u"Dock: hidden, Dark Mode: on"_s},
        {"stage manager unreadable",
         {result("dockVisibility", S::success), result("menuBarVisibility", S::success), result("darkMode", S::success),
          result("stageManager", S::verificationFailed)},
         {{B::stageManager, false}},
         u"Stage Manager: off"_s},
        {"a setting without a result, skipped or cancelled did not read back",
         {result("dockVisibility", S::skipped), result("menuBarVisibility", S::cancelled), result("darkMode", S::success)},
         {{B::dockVisibility, true}, {B::menuBarVisibility, false}, {B::stageManager, false}},
         u"Dock: hidden, Menu bar: shown, Stage Manager: off"_s},
        {"a failure naming no setting owes them all",
         {result("", S::failed)},
         state,
         u"Dock: hidden, Menu bar: shown, Dark Mode: on, Stage Manager: off"_s},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const OnboardingSpaceDemoRestoreOutcome outcome(state, row.results);
        EXPECT_EQ(outcome.unrestored(), row.unrestored);
        EXPECT_EQ(outcome.succeeded(), row.described.isEmpty());
        EXPECT_EQ(OnboardingSpaceDemoRestoreOutcome::describe(outcome.unrestored()), row.described);
    }
}

// restore runs the manager's restore, writes only what is still owed back to the file, and removes
// the file once nothing is owed.
TEST(DemoRestoreOutcome, RemovesTheStateFileOnlyOnceEverySettingIsBack)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const OnboardingSpaceDemoStateFile file(folder.filePath(u"state.json"_s));
    const OnboardingSpaceDemoSystemState state{{B::dockVisibility, false},
                                               {B::menuBarVisibility, true},
                                               {B::stageManager, true}};
    auto manager = std::make_shared<test::FakeStateManager>(std::make_shared<QStringList>());
    auto logger = std::make_shared<test::RecordingDiagnosticsLogger>();
    // Stage Manager fails, so after the first restore only Stage Manager stays in the file.
    manager->restoreResults = QList<ActionResult>{test::builtInResult(BuiltInActionType::dockVisibility, ActionStatus::success),
                                                  test::builtInResult(BuiltInActionType::menuBarVisibility, ActionStatus::success),
                                                  test::builtInResult(BuiltInActionType::stageManager, ActionStatus::failed)};
    file.save(state);

    OnboardingSpaceDemoRestoreOutcome outcome =
        runTask(OnboardingSpaceDemoRestoreOutcome::restore(manager, state, file, logger));
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(file.load(), (OnboardingSpaceDemoSystemState{{B::stageManager, true}}));
    const QString failedEntry = QStringLiteral("Onboarding Spaces demo could not restore previous system settings.");
    ASSERT_TRUE(waitUntil([&] { return logger->contains(failedEntry); }));
    EXPECT_EQ(logger->find(failedEntry)->context.value(u"stateFile"_s), file.path());

    manager->restoreResults.reset();
    // Retries from the file's contents, as a later stop or launch would; with default results
    // everything comes back.
    outcome = runTask(OnboardingSpaceDemoRestoreOutcome::restore(manager, *file.load(), file, logger));
    EXPECT_TRUE(outcome.succeeded());
    EXPECT_FALSE(QFileInfo::exists(file.path()));
    ASSERT_TRUE(waitUntil([&] { return logger->contains(u"Onboarding Spaces demo restored previous system settings."_s); }));
}

// --- The demo's inventory source ---

TEST(DemoInventorySource, KeepsTheLastSnapshotAndLogsFailuresWithoutStoringAnything)
{
    // The provider hands out one success, then one failure.
    auto provider = std::make_shared<test::ScriptedInventoryProvider>();
    auto logger = std::make_shared<test::RecordingDiagnosticsLogger>();
    OnboardingSpaceDemoInventorySource source(provider, logger);
    const SpaceInventorySnapshot first = test::singleDisplaySnapshot(2, 1);
    provider->results = {SpaceInventoryCaptureResult::success(first),
                         SpaceInventoryCaptureResult::failure(SpaceInventoryFailure{})};
    // The first refresh succeeds and becomes the latest snapshot.
    EXPECT_TRUE(runTask(source.refresh(InventoryRefreshReason::appLaunch)).isSuccess());
    EXPECT_EQ(source.latestInventorySnapshot()->spaces, first.spaces);
    // A failed refresh keeps the earlier snapshot as the latest and logs a warning that names the
    // refresh reason.
    EXPECT_TRUE(runTask(source.refresh(InventoryRefreshReason::activeSpaceChanged)).isFailure());
    EXPECT_EQ(source.latestInventorySnapshot()->spaces, first.spaces);
    const auto event = logger->find(u"Onboarding Spaces demo inventory capture failed."_s);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->context.value(u"reason"_s), u"activeSpaceChanged"_s);
    EXPECT_EQ(event->level, DiagnosticLevel::warning);
    EXPECT_EQ(event->category, DiagnosticCategory::inventory);
}

} // namespace
} // namespace varnulo
