// Nothing in flight: however a change of the demo ends (a newer switch supersedes it, it times out,
// the demo stops as Continue and a closed window stop it, the display goes away), when a restore
// reads a setting back and when a run is reported finished, nothing the earlier set started is
// still alive, and nothing it started writes afterwards. Over the real process runner, pipeline and
// stand-in programs, with a Stage Manager write that is fast, slow, or hung until its time-out.

#include "Automation/ActionPipeline.h"
#include "Automation/ProcessRunner.h"
#include "Fakes/FakeSnapshotSource.h"
#include "Fakes/RecordingDiagnosticsLogger.h"
#include "Onboarding/OnboardingFakes.h"
#include "Onboarding/OnboardingSpaceDemoController.h"
#include "Onboarding/OnboardingSpaceDemoSystemStateManager.h"
#include "Platform/Tools/SlowStandIns.h"
#include "Platform/Tools/UserHomeFolder.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

using Write = test::SlowStandIns::Write;
using test::runTask;
using test::waitUntil;

enum class Way { switchSupersedes, timeOut, stop, displayLost };

struct Case {
    const char* name;
    Way way;
    Write write;
    friend void PrintTo(const Case& value, std::ostream* out) { *out << value.name; }
};

const QString applied = u"Onboarding Spaces demo profile applied."_s;
const QString restored = u"Onboarding Spaces demo restored previous system settings."_s;

class DemoNothingInFlight : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(standIns.isValid());
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(standIns.setStageManager(false)) << "the user's own value";
    }

    QString stateFile() const { return folder.filePath(u"OnboardingSpaceDemoState.json"_s); }

    // Nothing the earlier set started is alive, and no read-back ever ran beside it.
    void expectNothingInFlight(const char* when) const
    {
        EXPECT_FALSE(standIns.writeAlive()) << when;
        EXPECT_EQ(standIns.readsDuringAWrite(), QStringList()) << when;
    }

    test::SlowStandIns standIns{1500ms};
    QTemporaryDir folder;
    std::shared_ptr<test::FakeSnapshotSource> source = std::make_shared<test::FakeSnapshotSource>(
        SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(4, 1)));
    std::shared_ptr<test::FakeSpaceMonitor> monitor = std::make_shared<test::FakeSpaceMonitor>();
    std::shared_ptr<test::RecordingDiagnosticsLogger> logger = std::make_shared<test::RecordingDiagnosticsLogger>();
    std::shared_ptr<OnboardingSpaceDemoController> controller = std::make_shared<OnboardingSpaceDemoController>(
        source, monitor, std::make_shared<ActionPipeline>(standIns.paths(), &UserHomeFolder::expandTilde),
        std::make_shared<OnboardingSpaceDemoSystemStateManager>(
            std::make_shared<ProcessRunner>(), std::make_shared<ActionPipeline>(standIns.paths(), &UserHomeFolder::expandTilde),
            standIns.paths()),
        logger, OnboardingSpaceDemoStateFile(stateFile()));
};

TEST_P(DemoNothingInFlight, NothingTheSetStartedRunsWhenItsEndIsReportedOrReadBack)
{
    const Case tested = GetParam();
    ASSERT_EQ(runTask(controller->start(test::grantedPermissions())), std::nullopt);

    // "Presenting Space" turns Stage Manager on; its write is `tested.write`.
    standIns.setWrites(tested.write);
    monitor->switchTo(4, 3);
    ASSERT_TRUE(waitUntil([&] { return standIns.writesStarted() > 0; }, 20s));
    standIns.setWrites(std::nullopt);

    switch (tested.way) {
    case Way::switchSupersedes:
        // "Work Space" turns it off again.
        monitor->switchTo(4, 1);
        ASSERT_TRUE(waitUntil([&] { return logger->count(applied) >= 1; }, 20s));
        expectNothingInFlight("when the superseded apply was reported");
        ASSERT_TRUE(waitUntil([&] { return logger->count(applied) >= 2; }, 20s));
        EXPECT_EQ(standIns.stageManager(), false) << "the superseded write landed after the newer one";
        runTask(controller->stop());
        break;
    case Way::timeOut:
        // The built-in action's own time-out ends the hung write.
        ASSERT_TRUE(waitUntil([&] { return logger->count(applied) >= 1; }, 40s));
        expectNothingInFlight("when the timed-out apply was reported");
        runTask(controller->stop());
        break;
    case Way::stop:
        runTask(controller->stop());
        break;
    case Way::displayLost:
        // As the shell does when the X server goes: every group ended, then blocking runs.
        EXPECT_TRUE(ProcessRunner::endEveryGroupWithoutEventLoop());
        controller->restoreWithoutEventLoop();
        break;
    }
    expectNothingInFlight("when the restore read back");
    EXPECT_EQ(logger->count(restored), 1) << logger->messages().join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(stateFile()));
    // Long enough for a slow write that outlived its run to land.
    test::spinFor(2500ms);
    EXPECT_EQ(standIns.stageManager(), false) << "a write of the demo landed after its restore";
    EXPECT_FALSE(standIns.writeAlive());
}

INSTANTIATE_TEST_SUITE_P(
    WaysAndWrites, DemoNothingInFlight,
    ::testing::Values(Case{"supersededFast", Way::switchSupersedes, Write::fast},
                      Case{"supersededSlow", Way::switchSupersedes, Write::slow},
                      Case{"supersededHung", Way::switchSupersedes, Write::hung},
                      Case{"timedOutHung", Way::timeOut, Write::hung},
                      Case{"stoppedFast", Way::stop, Write::fast},
                      Case{"stoppedSlow", Way::stop, Write::slow},
                      Case{"stoppedHung", Way::stop, Write::hung},
                      Case{"displayLostFast", Way::displayLost, Write::fast},
                      Case{"displayLostSlow", Way::displayLost, Write::slow},
                      Case{"displayLostHung", Way::displayLost, Write::hung}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace varnulo
