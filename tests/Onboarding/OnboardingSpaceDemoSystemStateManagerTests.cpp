#include "Fakes/FakeProcessRunner.h"
#include "Onboarding/OnboardingFakes.h"
#include "Onboarding/OnboardingSpaceDemoStateFile.h"
#include "Onboarding/OnboardingSpaceDemoSystemStateManager.h"
#include "Support/Detach.h"
#include "TestSupport.h"

#include <sys/stat.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

using test::FakeProcessRunner;
using test::runTask;

const ToolPaths tools{QStringLiteral("/opt/tools/osascript"), QStringLiteral("/opt/tools/defaults"),
                      QStringLiteral("/opt/tools/shortcuts"), QStringLiteral("/bin/zsh")};

// Holds every run until the test lets them all finish, answering by the program a request runs.
std::shared_ptr<FakeProcessRunner> heldProcessRunner()
{
    auto runner = std::make_shared<FakeProcessRunner>();
    runner->holdRuns = true;
    runner->answer = [](const ProcessRequest& request) {
        return FakeProcessRunner::exited(0, request.executablePath.endsWith(u"defaults"_s) ? u"0\n"_s : u"false\n"_s);
    };
    return runner;
}

TEST(DemoStateCapture, RunsTheFourReadsAtOnceWithTheirFixedRequests)
{
    auto runner = heldProcessRunner();
    auto timeline = std::make_shared<QStringList>();
    OnboardingSpaceDemoSystemStateManager manager(runner, std::make_shared<test::TimelinePipeline>(timeline), tools);
    std::optional<std::optional<OnboardingSpaceDemoSystemState>> captured;
    detach([](OnboardingSpaceDemoSystemStateManager* m, auto* out) -> QCoro::Task<> {
        out->emplace(co_await m->captureCurrentState());
    }(&manager, &captured));
    ASSERT_TRUE(test::waitUntil([&] { return runner->inFlight == 4; }));
    runner->gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return captured.has_value(); }));
    EXPECT_EQ(runner->maximumInFlight, 4);
    EXPECT_EQ(*captured, (OnboardingSpaceDemoSystemState{false, false, false, false}));

    ASSERT_EQ(runner->requests.size(), 4u);
    const QStringList scripts{
        u"tell application \"System Events\" to tell dock preferences to get autohide"_s,
        u"tell application \"System Events\" to tell dock preferences to get autohide menu bar"_s,
        u"tell application \"System Events\" to tell appearance preferences to get dark mode"_s};
    for (int i = 0; i < 3; ++i) {
        const ProcessRequest& request = runner->requests.at(static_cast<size_t>(i));
        EXPECT_EQ(request.executablePath, tools.osascript);
        EXPECT_EQ(request.arguments, (QStringList{u"-e"_s, scripts.at(i)}));
    }
    const ProcessRequest& defaults = runner->requests.at(3);
    EXPECT_EQ(defaults.executablePath, tools.defaults);
    EXPECT_EQ(defaults.arguments, (QStringList{u"read"_s, u"com.apple.WindowManager"_s, u"GloballyEnabled"_s}));
    for (const ProcessRequest& request : runner->requests) {
        EXPECT_EQ(request.timeout, 8.0);
        EXPECT_EQ(request.outputLimitBytes, 4096);
        EXPECT_FALSE(request.useProcessGroup);
        EXPECT_EQ(request.environment.keys(), (QStringList{u"LANG"_s, u"PATH"_s}));
        EXPECT_FALSE(request.workingDirectory.has_value());
    }
}

struct ReadCase {
    const char* name;
    ProcessResult osascript;
    ProcessResult defaults;
    std::optional<OnboardingSpaceDemoSystemState> expected;
};

class DemoStateReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DemoStateReads, MapEachOutcome)
{
    const ReadCase& tested = GetParam();
    auto runner = std::make_shared<FakeProcessRunner>();
    runner->results = {tested.osascript, tested.osascript, tested.osascript, tested.defaults};
    auto timeline = std::make_shared<QStringList>();
    OnboardingSpaceDemoSystemStateManager manager(runner, std::make_shared<test::TimelinePipeline>(timeline), tools);
    EXPECT_EQ(runTask(manager.captureCurrentState()), tested.expected);
}

const ProcessResult trueNewline = FakeProcessRunner::exited(0, u"True\n"_s);

INSTANTIATE_TEST_SUITE_P(
    Cases, DemoStateReads,
    ::testing::Values(
        ReadCase{"capitalisedTrueWithNewline", trueNewline, FakeProcessRunner::exited(0, u" yes \n"_s),
                 OnboardingSpaceDemoSystemState{true, true, true, true}},
        ReadCase{"stageManagerNeverWrittenCountsAsOff", trueNewline,
                 FakeProcessRunner::exited(1, u""_s, u"The domain/default pair of (x, y) DOES NOT EXIST"_s),
                 OnboardingSpaceDemoSystemState{true, true, true, false}},
        ReadCase{"defaultsFailingOtherwise", trueNewline, FakeProcessRunner::exited(1, u""_s, u"Permission denied"_s),
                 std::nullopt},
        ReadCase{"defaultsTimedOutEvenWithTheText", trueNewline,
                 FakeProcessRunner::ended(ProcessTerminationReason::timedOut, std::nullopt, u""_s, u"does not exist"_s),
                 std::nullopt},
        ReadCase{"defaultsPrintingSomethingElse", trueNewline, FakeProcessRunner::exited(0, u"maybe"_s), std::nullopt},
        ReadCase{"systemEventsDenied", FakeProcessRunner::exited(1, u""_s, u"Not authorized to send Apple events"_s),
                 FakeProcessRunner::exited(0, u"1"_s), std::nullopt},
        ReadCase{"osascriptPrintingNoBoolean", FakeProcessRunner::exited(0, u"1\n"_s), FakeProcessRunner::exited(0, u"1"_s),
                 std::nullopt},
        ReadCase{"osascriptLaunchFailed", FakeProcessRunner::ended(ProcessTerminationReason::launchFailed),
                 FakeProcessRunner::exited(0, u"1"_s), std::nullopt}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

struct RestoreCase {
    const char* name;
    OnboardingSpaceDemoSystemState state;
    BuiltInActionConfiguration expected;
};

class DemoStateRestore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(DemoStateRestore, RunsPreviousSystemSettingsThroughItsPipeline)
{
    const RestoreCase& tested = GetParam();
    auto timeline = std::make_shared<QStringList>();
    auto pipeline = std::make_shared<test::TimelinePipeline>(timeline);
    OnboardingSpaceDemoSystemStateManager manager(std::make_shared<FakeProcessRunner>(), pipeline, tools);
    const QList<ActionResult> results = runTask(manager.restore(tested.state));
    EXPECT_EQ(results.size(), 1) << "the pipeline's results come back unchanged";
    ASSERT_EQ(pipeline->profiles.size(), 1);
    const DesktopConfiguration& restore = pipeline->profiles.first();
    EXPECT_EQ(restore.name, u"Previous System Settings"_s);
    EXPECT_EQ(restore.builtInActions, tested.expected);
    EXPECT_EQ(restore.spaceUUID, SpaceUUID{u"onboarding-restore"_s});
    EXPECT_EQ(restore.mode, DesktopMode::applySettings);
    const RuleRunContext& context = pipeline->contexts.first();
    EXPECT_EQ(context.target.spaceUUID, SpaceUUID{u"onboarding-restore"_s});
    EXPECT_EQ(context.target.displayUUID, DisplayUUID{u"onboarding-restore-display"_s});
    EXPECT_EQ(context.target.globalRegularDesktopOrder, 1);
    EXPECT_EQ(context.target.displayOrder, 1);
    EXPECT_EQ(context.desktopConfigurationID, restore.id);
}

using TA = TernaryAction;
INSTANTIATE_TEST_SUITE_P(
    Cases, DemoStateRestore,
    ::testing::Values(RestoreCase{"mixed",
                                  {true, false, true, false},
                                  {TA::disable, TA::enable, TA::disable, TA::enable, TA::doNothing}},
                      RestoreCase{"inverse",
                                  {false, true, false, true},
                                  {TA::enable, TA::disable, TA::enable, TA::disable, TA::doNothing}},
                      RestoreCase{"allAbsent", {}, {}}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

TEST(DemoStateFile, RoundTripsItsState)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const OnboardingSpaceDemoStateFile file(folder.filePath(u"nested/state.json"_s));
    EXPECT_EQ(file.load(), std::nullopt);
    const OnboardingSpaceDemoSystemState state{true, std::nullopt, false, true};
    file.save(state);
    EXPECT_EQ(file.load(), state);
    EXPECT_EQ(QFileInfo(folder.filePath(u"nested"_s)).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_TRUE(file.remove());
    EXPECT_TRUE(file.remove()) << "nothing left counts as removed";

    EXPECT_EQ(OnboardingSpaceDemoStateFile::decode("[1]"), std::nullopt);
    EXPECT_EQ(OnboardingSpaceDemoStateFile::decode("{\"dockAutohide\": 1, \"darkModeEnabled\": false}"),
              (OnboardingSpaceDemoSystemState{std::nullopt, std::nullopt, false, std::nullopt}));
}

// The settings read back are put back on the system: only a bounded regular file of the demo's
// own is read, never a FIFO (which would wait for a writer), a device or a link planted there.
TEST(DemoStateFile, ReadsNothingButABoundedRegularFileInItsPlace)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString saved = folder.filePath(QStringLiteral("saved.json"));
    OnboardingSpaceDemoStateFile(saved).save(OnboardingSpaceDemoSystemState{true, false, std::nullopt, std::nullopt});
    ASSERT_TRUE(OnboardingSpaceDemoStateFile(saved).load());

    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
    } cases[] = {
        {"FIFO", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
        {"link to the zero device", [](const QString& path) { return QFile::link(QStringLiteral("/dev/zero"), path); }},
        {"link to a saved state", [&saved](const QString& path) { return QFile::link(saved, path); }},
        {"oversize", [](const QString& path) {
             QFile large(path);
             return large.open(QIODevice::WriteOnly)
                 && large.write("{\"dockAutohide\": true, \"pad\": \""
                                + QByteArray(OnboardingSpaceDemoStateFile::maximumSize, 'x') + "\"}") > 0;
         }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const QString path = folder.filePath(QString::fromLatin1(entry.name));
        ASSERT_TRUE(entry.make(path));
        EXPECT_EQ(OnboardingSpaceDemoStateFile(path).load(), std::nullopt);
    }
    EXPECT_EQ(OnboardingSpaceDemoStateFile(QStringLiteral("/dev/zero")).load(), std::nullopt);
}

} // namespace
} // namespace varnulo
