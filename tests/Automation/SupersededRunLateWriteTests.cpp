// A rule run superseded by a newer switch while its Stage Manager write is slow or hung: by the
// time the newer run reads the setting and writes its own value, nothing the older run started is
// alive, so the older write never lands last. Over the real scheduler, pipeline, process runner and
// stand-in programs.

#include "Automation/ActionPipeline.h"
#include "Automation/RuleScheduler.h"
#include "Fakes/FakeConfigurationStore.h"
#include "Fakes/FakeSnapshotSource.h"
#include "Fakes/FakeUserSettingsStore.h"
#include "Fakes/RecordingDiagnosticsLogger.h"
#include "Platform/Tools/SlowStandIns.h"
#include "Platform/Tools/UserHomeFolder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

using Write = test::SlowStandIns::Write;

// The one display every snapshot and target here uses, so the two runs differ only in which
// desktop is current.
const DisplayUUID display{u"DISPLAY-1"_s};

// Builds the space identifier that snapshots, targets and desktop configurations share. The same
// number always gives equal text (3 gives "managed-space:3"), which is how a target is matched to
// its configured desktop.
SpaceUUID spaceNumber(int number)
{
    return SpaceUUID{u"managed-space:%1"_s.arg(number)};
}

// Builds a snapshot of one display with desktops 1 and 2, whose display and global orders equal
// their numbers. Only the desktop whose number equals current is marked current, so showing(2)
// says the user is on desktop 2.
SpaceInventorySnapshot showing(int current)
{
    SpaceInventorySnapshot snapshot;
    snapshot.capturedAt = QDateTime::currentDateTimeUtc();
    snapshot.activeMenuBarDisplayUUID = display;
    snapshot.displays.append(DisplaySnapshot{display, u"Screen"_s, true, true});
    for (int number = 1; number <= 2; ++number) {
        SpaceSnapshot space;
        space.uuid = spaceNumber(number);
        space.managedSpaceID = ManagedSpaceID{static_cast<quint64>(number)};
        space.displayUUID = display;
        space.kind = SpaceKind::regularDesktop;
        space.displayOrder = number;
        space.globalRegularDesktopOrder = number;
        space.isCurrentForDisplay = number == current;
        snapshot.spaces.append(space);
    }
    return snapshot;
}

// Builds an automatic-switch target for the given desktop, with the same UUID, display and orders
// that showing() gives that desktop, so the target and the snapshot agree.
ActiveDesktopTarget targetOf(int number)
{
    ActiveDesktopTarget target;
    target.spaceUUID = spaceNumber(number);
    target.displayUUID = display;
    target.globalRegularDesktopOrder = number;
    target.displayOrder = number;
    target.reason = ActiveDesktopReason::automaticSwitch;
    return target;
}

// Builds a live applySettings desktop on space number whose only built-in choice is Stage Manager.
// Each call generates a new id.
DesktopConfiguration desktopWithStageManager(int number, TernaryAction stageManager)
{
    DesktopConfiguration desktop;
    desktop.id = DesktopConfigurationID::generate();
    desktop.spaceUUID = spaceNumber(number);
    desktop.availability = DesktopAvailability::live;
    desktop.name = u"Desktop %1"_s.arg(number);
    desktop.mode = DesktopMode::applySettings;
    desktop.builtInActions.stageManager = stageManager;
    return desktop;
}

// Failure notifier that returns at once, so a failed or timed-out write in the hung case starts no
// other work.
class NoNotifier final : public ActionFailureNotifying {
public:
    QCoro::Task<> notifyFailure(ActionResult, RuleRunContext) override { co_return; }
};

class SupersededRunLateWrite : public ::testing::TestWithParam<Write> {};

TEST_P(SupersededRunLateWrite, TheNewerRunsValueStays)
{
    test::SlowStandIns standIns(1500ms);
    ASSERT_TRUE(standIns.isValid());
    ASSERT_TRUE(standIns.setStageManager(false));
    auto store = std::make_shared<test::FakeConfigurationStore>();
    store->stored.desktops = {desktopWithStageManager(1, TernaryAction::enable), desktopWithStageManager(2, TernaryAction::disable)};
    store->answerOnNextTurn = false;
    store->writesAllowed = false;
    auto settings = std::make_shared<test::FakeUserSettingsStore>();
    settings->settings.onboardingCompleted = true;
    settings->settings.postSwitchDelayMilliseconds = 0;
    // The first run's capture answers with showing(1), and the source keeps repeating its last
    // result, so desktop 1 is read as current.
    auto inventory = std::make_shared<test::FakeSnapshotSource>(SpaceInventoryCaptureResult::success(showing(1)));
    inventory->repeatLastResult = true;
    inventory->answerOnNextTurn = false;
    inventory->immediateResults.push_back(SpaceInventoryCaptureResult::success(showing(1)));
    auto logger = std::make_shared<test::RecordingDiagnosticsLogger>();
    RuleScheduler scheduler(store, settings, inventory, std::make_shared<ActionPipeline>(standIns.paths(), &UserHomeFolder::expandTilde),
                            logger, std::make_shared<NoNotifier>(), RuleScheduler::MonitorLink{});

    // Only writes started after this call are slowed or hung. The wait below makes sure the older
    // run's write is under way before the user switches again.
    standIns.setWrites(GetParam());
    scheduler.scheduleAutomaticRun(targetOf(1), showing(1), 0);
    ASSERT_TRUE(test::waitUntil([&] { return standIns.writesStarted() > 0; }, 20s)) << logger->messages().join(u'\n').toStdString();
    // Clears the write mode, so the newer run's own write finishes normally.
    standIns.setWrites(std::nullopt);

    // The user switches on: the newer desktop turns Stage Manager off.
    inventory->immediateResults.clear();
    inventory->immediateResults.push_back(SpaceInventoryCaptureResult::success(showing(2)));
    scheduler.scheduleAutomaticRun(targetOf(2), showing(2), 0);
    // Both runs are over only when no run is pending and none is in progress.
    ASSERT_TRUE(test::waitUntil([&] { return !scheduler.hasPendingRun() && scheduler.runsInProgress() == 0; }, 30s));
    // An empty list means no read of the setting overlapped a write that was still alive.
    EXPECT_EQ(standIns.readsDuringAWrite(), QStringList()) << "the newer run read the setting beside the older write";
    EXPECT_FALSE(standIns.writeAlive()) << "the superseded run's write outlived both runs";
    // Waits past the 1500 ms delay, so a write that had survived would have finished by now and
    // could have overwritten the newer value.
    test::spinFor(2500ms);
    EXPECT_EQ(standIns.stageManager(), false) << "the superseded write landed last";
}

// Gives the two instances the readable names "slow" and "hung".
INSTANTIATE_TEST_SUITE_P(SlowAndHungWrites, SupersededRunLateWrite, ::testing::Values(Write::slow, Write::hung),
                         [](const ::testing::TestParamInfo<Write>& info) {
                             return std::string(info.param == Write::slow ? "slow" : "hung");
                         });

} // namespace
} // namespace varnulo
