#include "Fakes/FakeSnapshotSource.h"
#include "Fakes/RecordingDiagnosticsLogger.h"
#include "Onboarding/OnboardingFakes.h"
#include "Onboarding/OnboardingSpaceDemoController.h"
#include "Onboarding/OnboardingSpaceDemoInventorySource.h"
#include "Onboarding/OnboardingSpaceDemoRestoreOutcome.h"
#include "Support/Detach.h"
#include "TestSupport.h"

#include <QRegularExpression>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace varnulo {
namespace {

using test::runTask;
using test::waitUntil;

SpaceInventorySnapshot snapshotOf(QList<SpaceSnapshot> spaces)
{
    SpaceInventorySnapshot snapshot;
    snapshot.capturedAt = QDateTime::currentDateTimeUtc();
    snapshot.spaces = std::move(spaces);
    return snapshot;
}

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
    const char* name;
    QList<SpaceSnapshot> spaces;
    QStringList uuids;
    QStringList expected;
};

class DemoProfileMapping : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(DemoProfileMapping, FollowsTheDemoOrder)
{
    const ProfileCase& tested = GetParam();
    const auto profiles = OnboardingSpaceDemoController::makeDemoProfiles(snapshotOf(tested.spaces));
    EXPECT_EQ(profileNamesInOrder(profiles, tested.uuids), tested.expected);
}

using test::fullscreenSpace;
using test::regularSpace;

INSTANTIATE_TEST_SUITE_P(
    Cases, DemoProfileMapping,
    ::testing::Values(
        ProfileCase{"globalOrderBeatsDisplay",
                    {regularSpace("B", 1, 3, QString("b1")), regularSpace("A", 2, 2, QString("a2")),
                     regularSpace("A", 1, 1, QString("a1"))},
                    {"a1", "a2", "b1"},
                    {"Work Space", "Writing Space", "Presenting Space"}},
        ProfileCase{"withoutGlobalOrderAfterThoseWithOneThenDisplayOrderThenUuid",
                    {regularSpace("D", 1, std::nullopt, QString("z")), regularSpace("D", 1, std::nullopt, QString("Y")),
                     regularSpace("D", 5, 1, QString("first"))},
                    {"first", "Y", "z"},
                    {"Work Space", "Writing Space", "Presenting Space"}},
        ProfileCase{"onlyThreeOfFive",
                    {regularSpace("D", 5, 5, QString("s5")), regularSpace("D", 4, 4, QString("s4")),
                     regularSpace("D", 3, 3, QString("s3")), regularSpace("D", 2, 2, QString("s2")),
                     regularSpace("D", 1, 1, QString("s1"))},
                    {"s1", "s2", "s3", "s4", "s5"},
                    {"Work Space", "Writing Space", "Presenting Space", "-", "-"}},
        ProfileCase{"firstOfARepeatedUuidWinsAndTheNextTemplateGoesOn",
                    {regularSpace("D", 1, 1, QString("same")), regularSpace("D", 2, 2, QString("same")),
                     regularSpace("D", 3, 3, QString("other"))},
                    {"same", "other"},
                    {"Work Space", "Writing Space"}},
        ProfileCase{"fullscreenAndUuidLessSpacesGetNothing",
                    {fullscreenSpace("D", 1, QString("fs")), regularSpace("D", 2, 1, std::nullopt),
                     regularSpace("D", 3, 2, QString("r"))},
                    {"fs", "r"},
                    {"-", "Work Space"}}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

TEST(DemoProfiles, CarryTheTemplateSettingsAndTheSpacePosition)
{
    SpaceSnapshot space = regularSpace("D", 2, std::nullopt, QString("w"));
    const auto profiles = OnboardingSpaceDemoController::makeDemoProfiles(snapshotOf({space}));
    ASSERT_EQ(profiles.size(), 1);
    const DesktopConfiguration profile = profiles.value(SpaceUUID{"w"});
    EXPECT_EQ(profile.mode, DesktopMode::applySettings);
    EXPECT_EQ(profile.lastSeenDisplayUUID, DisplayUUID{"D"});
    EXPECT_EQ(profile.lastSeenDisplayOrder, 2);
    EXPECT_FALSE(profile.lastSeenGlobalOrder.has_value());
    EXPECT_FALSE(profile.fallbackOrderKey.has_value());
    EXPECT_EQ(profile.builtInActions.dockVisibility, TernaryAction::enable);
    EXPECT_EQ(profile.builtInActions.menuBarVisibility, TernaryAction::enable);
    EXPECT_EQ(profile.builtInActions.darkMode, TernaryAction::disable);
    EXPECT_EQ(profile.builtInActions.stageManager, TernaryAction::disable);
    EXPECT_EQ(profile.builtInActions.focus, TernaryAction::doNothing);
    EXPECT_TRUE(profile.customActions.isEmpty());

    const auto second = OnboardingSpaceDemoController::makeDemoProfiles(snapshotOf({space}));
    EXPECT_NE(second.value(SpaceUUID{"w"}).id, profile.id) << "every start makes new identities";
}

// --- The controller over fakes ---

class DemoControllerTests : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(stateFolder.isValid());
        source->immediateResults.push_back(SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(4, 1)));
        rebuild();
    }

    void rebuild(std::optional<OnboardingSpaceDemoStateFile> file = std::nullopt)
    {
        controller = std::make_shared<OnboardingSpaceDemoController>(source, monitor, pipeline, manager, logger,
                                                                     std::move(file));
    }

    OnboardingSpaceDemoStateFile stateFile() const
    {
        return OnboardingSpaceDemoStateFile(stateFolder.filePath(QStringLiteral("state/DemoState.json")));
    }

    std::optional<QString> start(PermissionSummary summary = test::grantedPermissions())
    {
        return runTask(controller->start(summary));
    }

    // Waits until the events task has handled everything queued.
    bool drained() { return waitUntil([&] { return monitor->queue.pendingCount() == 0; }); }

    std::shared_ptr<QStringList> timeline = std::make_shared<QStringList>();
    std::shared_ptr<test::FakeSnapshotSource> source = std::make_shared<test::FakeSnapshotSource>(
        SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(1, 1)));
    std::shared_ptr<test::FakeSpaceMonitor> monitor = std::make_shared<test::FakeSpaceMonitor>();
    std::shared_ptr<test::TimelinePipeline> pipeline = std::make_shared<test::TimelinePipeline>(timeline);
    std::shared_ptr<test::FakeStateManager> manager = std::make_shared<test::FakeStateManager>(timeline);
    std::shared_ptr<test::RecordingDiagnosticsLogger> logger = std::make_shared<test::RecordingDiagnosticsLogger>();
    std::shared_ptr<OnboardingSpaceDemoController> controller;
    QTemporaryDir stateFolder;
};

TEST_F(DemoControllerTests, StartCapturesStartsTheMonitorAndLogs)
{
    EXPECT_EQ(start(), std::nullopt);
    EXPECT_TRUE(controller->isRunning());
    EXPECT_TRUE(controller->holdsRestoreState());
    EXPECT_EQ(controller->demoProfiles().size(), 3);
    EXPECT_EQ(monitor->startCount, 1);
    ASSERT_TRUE(waitUntil([&] { return logger->contains("Onboarding Spaces demo started."); }));
    const auto event = logger->find("Onboarding Spaces demo started.");
    EXPECT_EQ(event->context.value("profileCount"), "3");
    EXPECT_EQ(event->context.value("source"), "onboardingSpaceDemo");
    EXPECT_EQ(event->category, DiagnosticCategory::app);
}

TEST_F(DemoControllerTests, RefusalsAnswerWithTheirWarningAndChangeNothing)
{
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
        {"no snapshot",
         [](DemoControllerTests& t) {
             t.source->immediateResults = {SpaceInventoryCaptureResult::failure(SpaceInventoryFailure{})};
         },
         test::grantedPermissions(), OnboardingSpaceDemoController::noSnapshotWarning()},
        {"no regular Space with a UUID",
         [](DemoControllerTests& t) {
             t.source->immediateResults = {SpaceInventoryCaptureResult::success(
                 snapshotOf({regularSpace("D", 1, 1, std::nullopt, true), fullscreenSpace("D", 2, QString("f"))}))};
         },
         test::grantedPermissions(), OnboardingSpaceDemoController::noRegularSpacesWarning()},
        {"settings unreadable", [](DemoControllerTests& t) { t.manager->capturedState = std::nullopt; },
         test::grantedPermissions(), OnboardingSpaceDemoController::stateCaptureWarning()},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        source->immediateResults = {SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(3, 1))};
        manager->capturedState = OnboardingSpaceDemoSystemState{true, true, true, true};
        refusal.arrange(*this);
        rebuild();
        EXPECT_EQ(start(refusal.summary), refusal.warning);
        EXPECT_FALSE(controller->isRunning());
        EXPECT_FALSE(controller->holdsRestoreState());
        EXPECT_FALSE(monitor->started);
    }
    EXPECT_TRUE(manager->restoredStates.isEmpty()) << "nothing was captured, so nothing is restored";
}

TEST_F(DemoControllerTests, SwitchesApplyTheMappedProfileAndIgnoreOthers)
{
    ASSERT_EQ(start(), std::nullopt);
    monitor->switchTo(4, 2);
    ASSERT_TRUE(waitUntil([&] { return timeline->contains("applied:Writing Space"); }));
    EXPECT_EQ(pipeline->contexts.last().target.spaceUUID, SpaceUUID{"S2"});
    EXPECT_EQ(pipeline->contexts.last().desktopConfigurationID, pipeline->profiles.last().id);
    ASSERT_TRUE(waitUntil([&] { return logger->contains("Onboarding Spaces demo profile applied."); }));
    const auto applied = logger->find("Onboarding Spaces demo profile applied.");
    EXPECT_EQ(applied->context.value("profileName"), "Writing Space");
    EXPECT_EQ(applied->context.value("spaceUUID"), "S2");
    EXPECT_EQ(applied->context.value("failedActionCount"), "0");

    monitor->switchTo(4, 4);
    ASSERT_TRUE(waitUntil([&] { return logger->contains("Onboarding Spaces demo ignored unmapped Space."); }));
    EXPECT_EQ(logger->find("Onboarding Spaces demo ignored unmapped Space.")->context.value("spaceUUID"), "S4");
    EXPECT_EQ(pipeline->profiles.size(), 1);
}

TEST_F(DemoControllerTests, ANewerSwitchCancelsTheOlderApplyAndWaitsForItToLetGo)
{
    ASSERT_EQ(start(), std::nullopt);
    pipeline->holdRuns = true;
    pipeline->lingerAfterCancel = std::chrono::milliseconds(150);
    monitor->switchTo(4, 2);
    ASSERT_TRUE(waitUntil([&] { return timeline->contains("apply:Writing Space"); }));
    pipeline->holdRuns = false;
    monitor->switchTo(4, 3);
    ASSERT_TRUE(waitUntil([&] { return timeline->contains("applied:Presenting Space"); }));
    const QStringList applies = timeline->filter(QRegularExpression("^(apply|applied|cancelled):"));
    EXPECT_EQ(applies, (QStringList{"apply:Writing Space", "cancelled:Writing Space", "apply:Presenting Space",
                                    "applied:Presenting Space"}))
        << "the older apply ends before the newer one writes anything";
}

TEST_F(DemoControllerTests, StopAwaitsTheCancelledApplyBeforeRestoringOnce)
{
    ASSERT_EQ(start(), std::nullopt);
    pipeline->holdRuns = true;
    pipeline->lingerAfterCancel = std::chrono::milliseconds(150);
    monitor->switchTo(4, 3);
    ASSERT_TRUE(waitUntil([&] { return pipeline->inFlight == 1; }));

    runTask(controller->stop());
    runTask(controller->stop());
    EXPECT_EQ(timeline->filter("restore").size(), 1);
    EXPECT_LT(timeline->indexOf("cancelled:Presenting Space"), timeline->indexOf("restore"));
    EXPECT_EQ(manager->restoredStates, (QList<OnboardingSpaceDemoSystemState>{{true, false, true, false}}));
    EXPECT_FALSE(monitor->started);
    EXPECT_FALSE(controller->isRunning());
    ASSERT_TRUE(waitUntil([&] { return logger->contains("Onboarding Spaces demo restored previous system settings."); }));
    ASSERT_TRUE(test::drainEvents());
    EXPECT_EQ(logger->count("Onboarding Spaces demo restored previous system settings."), 1);
}

TEST_F(DemoControllerTests, ASecondStopDuringTheRestoreReturnsOnlyOnceTheSettingsAreBack)
{
    ASSERT_EQ(start(), std::nullopt);
    manager->restoreGate = std::make_shared<test::Gate>();
    bool firstDone = false;
    bool secondDone = false;
    detach([](std::shared_ptr<OnboardingSpaceDemoController> c, bool* done) -> QCoro::Task<> {
        co_await c->stop();
        *done = true;
    }(controller, &firstDone));
    ASSERT_TRUE(waitUntil([&] { return timeline->contains("restore"); }));
    detach([](std::shared_ptr<OnboardingSpaceDemoController> c, bool* done) -> QCoro::Task<> {
        co_await c->stop();
        *done = true;
    }(controller, &secondDone));
    ASSERT_TRUE(test::drainEvents());
    EXPECT_FALSE(secondDone);
    manager->restoreGate->open();
    ASSERT_TRUE(waitUntil([&] { return firstDone && secondDone; }));
    EXPECT_EQ(manager->restoredStates.size(), 1);
}

TEST_F(DemoControllerTests, StopWithoutACaptureLogsNothing)
{
    runTask(controller->stop());
    ASSERT_TRUE(test::drainEvents());
    EXPECT_TRUE(logger->messages().isEmpty());
    EXPECT_TRUE(manager->restoredStates.isEmpty());
}

TEST_F(DemoControllerTests, StartWhileRunningCapturesNothingNewButLostPermissionsStopIt)
{
    ASSERT_EQ(start(), std::nullopt);
    EXPECT_EQ(start(), std::nullopt);
    EXPECT_EQ(manager->captureCount, 1);
    EXPECT_EQ(start(test::permissions(PermissionStatusState::granted, PermissionStatusState::missing)),
              OnboardingSpaceDemoController::permissionsWarning());
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(manager->restoredStates.size(), 1);
}

TEST_F(DemoControllerTests, AStartStoppedWhileCapturingDiscardsItsCaptureAndRunsNothing)
{
    manager->captureGate = std::make_shared<test::Gate>();
    std::optional<std::optional<QString>> answer;
    detach([](std::shared_ptr<OnboardingSpaceDemoController> c, auto* out) -> QCoro::Task<> {
        out->emplace(co_await c->start(test::grantedPermissions()));
    }(controller, &answer));
    ASSERT_TRUE(waitUntil([&] { return manager->captureCount == 1; }));
    runTask(controller->stop());
    manager->captureGate->open();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(controller->holdsRestoreState());
    EXPECT_FALSE(monitor->started);
    EXPECT_TRUE(manager->restoredStates.isEmpty());
}

TEST_F(DemoControllerTests, OfTwoOverlappingStartsOnlyTheNewerCaptureIsKept)
{
    manager->captureGate = std::make_shared<test::Gate>();
    manager->queuedStates = {OnboardingSpaceDemoSystemState{false, false, false, false},
                             OnboardingSpaceDemoSystemState{true, true, true, true}};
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
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(monitor->startCount, 1);
    runTask(controller->stop());
    EXPECT_EQ(manager->restoredStates, (QList<OnboardingSpaceDemoSystemState>{{true, true, true, true}}));
}

TEST_F(DemoControllerTests, EventsBufferedBeforeAStopAreNeverAppliedByALaterStart)
{
    ASSERT_EQ(start(), std::nullopt);
    runTask(controller->stop());
    // A switch seen while stopped stays in the monitor's stream.
    monitor->switchTo(4, 2, QDateTime::currentDateTimeUtc().addSecs(-1));
    source->immediateResults.push_back(SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(4, 1)));
    ASSERT_EQ(start(), std::nullopt);
    ASSERT_TRUE(drained());

    // A later switch is the marker: once it is applied, the buffered one would have been too.
    monitor->switchTo(4, 3);
    ASSERT_TRUE(waitUntil([&] { return timeline->contains("applied:Presenting Space"); }));
    ASSERT_EQ(pipeline->profiles.size(), 1);
    EXPECT_EQ(pipeline->profiles.first().name, QStringLiteral("Presenting Space"));
}

TEST_F(DemoControllerTests, AnEventWhoseTargetIsNotTheCapturedCurrentDesktopIsIgnored)
{
    ASSERT_EQ(start(), std::nullopt);
    SpaceInventorySnapshot snapshot = test::singleDisplaySnapshot(4, 1);
    ActiveDesktopTarget target;
    target.spaceUUID = SpaceUUID{"S2"};
    target.displayUUID = DisplayUUID{"D"};
    monitor->queue.push(SpaceMonitorEvent::activeDesktopChanged(target, snapshot));
    // A later switch whose target is the current desktop is the marker.
    monitor->switchTo(4, 3);
    ASSERT_TRUE(waitUntil([&] { return timeline->contains("applied:Presenting Space"); }));
    ASSERT_EQ(pipeline->profiles.size(), 1);
    EXPECT_EQ(pipeline->profiles.first().name, QStringLiteral("Presenting Space"));
}

TEST_F(DemoControllerTests, TheCapturedStateIsKeptOnDiskWhileHeldAndRemovedAfterTheRestore)
{
    rebuild(stateFile());
    ASSERT_EQ(start(), std::nullopt);
    const QFileInfo info(stateFile().path());
    ASSERT_TRUE(info.exists());
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
    EXPECT_EQ(stateFile().load(), (OnboardingSpaceDemoSystemState{true, false, true, false}));
    runTask(controller->stop());
    EXPECT_FALSE(QFileInfo::exists(stateFile().path()));
}

TEST_F(DemoControllerTests, AStartAfterAFailedRestoreKeepsTheOlderValuesToPutBack)
{
    // A failed restore of an earlier run left Dock hidden and Dark Mode on owed; the demo's own
    // changes are what is set now.
    stateFile().save(OnboardingSpaceDemoSystemState{true, std::nullopt, true, std::nullopt});
    manager->capturedState = OnboardingSpaceDemoSystemState{false, false, false, true};
    rebuild(stateFile());
    ASSERT_EQ(start(), std::nullopt);
    const OnboardingSpaceDemoSystemState owed{true, false, true, true};
    EXPECT_EQ(stateFile().load(), owed);
    runTask(controller->stop());
    EXPECT_EQ(manager->restoredStates, (QList<OnboardingSpaceDemoSystemState>{owed}));
    EXPECT_FALSE(QFileInfo::exists(stateFile().path()));
}

TEST_F(DemoControllerTests, AFailedRestoreIsReportedOnceWithTheValuesAndKeptForTheNextTry)
{
    rebuild(stateFile());
    ASSERT_EQ(start(), std::nullopt);
    ActionResult dock = test::resultWithStatus(ActionStatus::failed, "Dock visibility",
                                               QStringLiteral("Dock visibility could not be changed."));
    dock.actionID = "dockVisibility";
    ActionResult darkMode = test::resultWithStatus(ActionStatus::success, "Dark Mode");
    darkMode.actionID = "darkMode";
    manager->restoreResults = {dock, darkMode};
    runTask(controller->stop());
    const std::optional<QString> message = controller->takeRestoreFailureMessage();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, "Previous system settings could not be restored. Set them back to Dock: hidden; Varnulo tries "
                        "again at its next launch. Dock visibility could not be changed.");
    EXPECT_EQ(controller->takeRestoreFailureMessage(), std::nullopt);
    const QString failedEntry = QStringLiteral("Onboarding Spaces demo could not restore previous system settings.");
    ASSERT_TRUE(waitUntil([&] { return logger->contains(failedEntry); }));
    const auto event = logger->find(failedEntry);
    EXPECT_EQ(event->level, DiagnosticLevel::warning);
    EXPECT_EQ(event->context.value("failedActionCount"), "1");
    EXPECT_EQ(event->context.value("settingsToRestore"), "Dock: hidden");
    EXPECT_FALSE(logger->contains("Onboarding Spaces demo restored previous system settings."));

    // Only what is still owed stays on disk and in hand; the next stop tries again.
    const OnboardingSpaceDemoSystemState owed{true, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(stateFile().load(), owed);
    EXPECT_TRUE(controller->holdsRestoreState());
    manager->restoreResults = {test::resultWithStatus(ActionStatus::success)};
    runTask(controller->stop());
    EXPECT_EQ(manager->restoredStates.last(), owed);
    EXPECT_FALSE(QFileInfo::exists(stateFile().path()));
    EXPECT_FALSE(controller->holdsRestoreState());
}

// --- What a restore left undone ---

TEST(DemoRestoreOutcome, NamesEverySettingStillOwedWithItsValue)
{
    const auto result = [](const char* id, ActionStatus status) {
        ActionResult made = test::resultWithStatus(status, QString::fromLatin1(id));
        made.actionID = QString::fromLatin1(id);
        return made;
    };
    using S = ActionStatus;
    const OnboardingSpaceDemoSystemState state{true, false, true, false};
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
         ""},
        {"dock and dark mode failed",
         {result("dockVisibility", S::timedOut), result("menuBarVisibility", S::success),
          result("darkMode", S::verificationFailed), result("stageManager", S::success)},
         {true, std::nullopt, true, std::nullopt},
         "Dock: hidden, Dark Mode: on"},
        {"stage manager unreadable",
         {result("stageManager", S::verificationFailed)},
         {std::nullopt, std::nullopt, std::nullopt, false},
         "Stage Manager: off"},
        {"a failure naming no setting owes them all",
         {result("", S::failed)},
         state,
         "Dock: hidden, Menu bar: shown, Dark Mode: on, Stage Manager: off"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const OnboardingSpaceDemoRestoreOutcome outcome(state, row.results);
        EXPECT_EQ(outcome.unrestored(), row.unrestored);
        EXPECT_EQ(outcome.succeeded(), row.described.isEmpty());
        EXPECT_EQ(OnboardingSpaceDemoRestoreOutcome::describe(outcome.unrestored()), row.described);
    }
}

TEST(DemoRestoreOutcome, RemovesTheStateFileOnlyOnceEverySettingIsBack)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const OnboardingSpaceDemoStateFile file(folder.filePath("state.json"));
    const OnboardingSpaceDemoSystemState state{false, true, std::nullopt, true};
    auto manager = std::make_shared<test::FakeStateManager>(std::make_shared<QStringList>());
    auto logger = std::make_shared<test::RecordingDiagnosticsLogger>();
    ActionResult failed = test::resultWithStatus(ActionStatus::failed, "Stage Manager");
    failed.actionID = "stageManager";
    manager->restoreResults = {failed};
    file.save(state);

    OnboardingSpaceDemoRestoreOutcome outcome =
        runTask(OnboardingSpaceDemoRestoreOutcome::restore(manager, state, file, logger));
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(file.load(), (OnboardingSpaceDemoSystemState{std::nullopt, std::nullopt, std::nullopt, true}));
    const QString failedEntry = QStringLiteral("Onboarding Spaces demo could not restore previous system settings.");
    ASSERT_TRUE(waitUntil([&] { return logger->contains(failedEntry); }));
    EXPECT_EQ(logger->find(failedEntry)->context.value("stateFile"), file.path());

    manager->restoreResults = {test::resultWithStatus(ActionStatus::success)};
    outcome = runTask(OnboardingSpaceDemoRestoreOutcome::restore(manager, *file.load(), file, logger));
    EXPECT_TRUE(outcome.succeeded());
    EXPECT_FALSE(QFileInfo::exists(file.path()));
    ASSERT_TRUE(waitUntil([&] { return logger->contains("Onboarding Spaces demo restored previous system settings."); }));
}

// --- The demo's inventory source ---

TEST(DemoInventorySource, KeepsTheLastSnapshotAndLogsFailuresWithoutStoringAnything)
{
    auto provider = std::make_shared<test::ScriptedInventoryProvider>();
    auto logger = std::make_shared<test::RecordingDiagnosticsLogger>();
    OnboardingSpaceDemoInventorySource source(provider, logger);
    const SpaceInventorySnapshot first = test::singleDisplaySnapshot(2, 1);
    provider->results = {SpaceInventoryCaptureResult::success(first),
                         SpaceInventoryCaptureResult::failure(SpaceInventoryFailure{})};
    EXPECT_TRUE(runTask(source.refresh(InventoryRefreshReason::appLaunch)).isSuccess());
    EXPECT_EQ(source.latestInventorySnapshot()->spaces, first.spaces);
    EXPECT_TRUE(runTask(source.refresh(InventoryRefreshReason::activeSpaceChanged)).isFailure());
    EXPECT_EQ(source.latestInventorySnapshot()->spaces, first.spaces);
    const auto event = logger->find("Onboarding Spaces demo inventory capture failed.");
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->context.value("reason"), "activeSpaceChanged");
    EXPECT_EQ(event->level, DiagnosticLevel::warning);
    EXPECT_EQ(event->category, DiagnosticCategory::inventory);
}

} // namespace
} // namespace varnulo
