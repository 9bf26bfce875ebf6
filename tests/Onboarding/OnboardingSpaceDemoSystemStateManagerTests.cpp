/*
 * Tests of OnboardingSpaceDemoSystemStateManager and OnboardingSpaceDemoStateFile, the pieces that
 * read the system settings the demo changes, record them and put them back. Capture tests hold
 * every run of a FakeProcessRunner to show that the reads overlap, then map tool outputs to a
 * state, or to nothing if any read fails. Restore tests check the "Previous System Settings"
 * profile that goes through a TimelinePipeline. File tests cover the saved record: size and
 * file-kind limits, writing through links, and setting aside files it cannot use. The last tests
 * run real shell scripts through the blocking restore and runBlocking, with no event loop.
 */
#include "Fakes/FakeProcessRunner.h"
#include "Onboarding/OnboardingFakes.h"
#include "Fakes/RecordingDiagnosticsLogger.h"
#include "Onboarding/OnboardingSpaceDemoRestoreOutcome.h"
#include "Onboarding/OnboardingSpaceDemoStateFile.h"
#include "Onboarding/OnboardingSpaceDemoSystemStateManager.h"
#include "Support/Detach.h"
#include "TestSupport.h"

#include <sys/stat.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

using test::FakeProcessRunner;
using test::runTask;
using B = BuiltInActionType;

// Tool paths handed to the manager; the capture test matches each recorded request against these
// exact strings.
const ToolPaths tools{.osascript = QStringLiteral("/opt/tools/osascript"),
                      .defaults = QStringLiteral("/opt/tools/defaults"),
                      .shortcuts = QStringLiteral("/opt/tools/shortcuts"),
                      .zsh = QStringLiteral("/bin/zsh")};

// Holds every run until the test lets them all finish, answering by the program a request runs.
std::shared_ptr<FakeProcessRunner> heldProcessRunner()
{
    // Shared by tests that must see runs pending at the same time: holdRuns keeps every run
    // waiting until runner->gate is opened.
    auto runner = std::make_shared<FakeProcessRunner>();
    runner->holdRuns = true;
    runner->answer = [](const ProcessRequest& request) {
        // defaults answers "0\n" and osascript answers "false\n", so every read comes back off and
        // the capture equals test::everySetting(false).
        return FakeProcessRunner::exited(0, request.executablePath.endsWith(u"defaults"_s) ? u"0\n"_s : u"false\n"_s);
    };
    return runner;
}

// With all runs held, inFlight can reach the number of behaviours only if captureCurrentState
// starts every read before awaiting any of them.
TEST(DemoStateCapture, RunsTheReadsAtOnceWithTheirFixedRequests)
{
    // One read per behaviour, so this is the expected number of runs in flight at once.
    const qsizetype settings = OnboardingSpaceDemoSystemState::behaviours().size();
    auto runner = heldProcessRunner();
    auto timeline = std::make_shared<QStringList>();
    OnboardingSpaceDemoSystemStateManager manager(runner, std::make_shared<test::TimelinePipeline>(timeline), tools);
    std::optional<std::optional<OnboardingSpaceDemoSystemState>> captured;
    // The outer optional tells "not finished yet" apart from a finished capture that yielded
    // std::nullopt.
    detach([](OnboardingSpaceDemoSystemStateManager* m, auto* out) -> QCoro::Task<> {
        out->emplace(co_await m->captureCurrentState());
    }(&manager, &captured));
    // If the reads ran one after another, inFlight would stay at 1 while runs are held, and this
    // wait would fail.
    ASSERT_TRUE(test::waitUntil([&] { return runner->inFlight == settings; }));
    runner->gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return captured.has_value(); }));
    EXPECT_EQ(runner->maximumInFlight, settings);
    EXPECT_EQ(*captured, (test::everySetting(false)));

    // Pairs of path and arguments are compared with contains, because overlapping reads give no
    // fixed order to assert.
    QList<std::pair<QString, QStringList>> ran;
    for (const ProcessRequest& request : runner->requests) {
        ran.append({request.executablePath, request.arguments});
    }
    const std::pair<QString, QStringList> reads[] = {
        {tools.osascript, {u"-e"_s, u"tell application \"System Events\" to tell dock preferences to get autohide"_s}},
        {tools.osascript,
         {u"-e"_s, u"tell application \"System Events\" to tell dock preferences to get autohide menu bar"_s}},
        {tools.osascript,
         {u"-e"_s, u"tell application \"System Events\" to tell appearance preferences to get dark mode"_s}},
        {tools.defaults, {u"read"_s, u"com.apple.WindowManager"_s, u"GloballyEnabled"_s}},
    };
    for (const auto& read : reads) {
        EXPECT_TRUE(ran.contains(read)) << read.second.join(u' ').toStdString();
    }
    // Every read carries the same bounds: an 8-second timeout, a 4096-byte output cap, its own
    // process group, an environment of only LANG and PATH, and no working directory.
    for (const ProcessRequest& request : runner->requests) {
        EXPECT_EQ(request.timeout, 8.0);
        EXPECT_EQ(request.outputLimitBytes, 4096);
        EXPECT_TRUE(request.useProcessGroup);
        EXPECT_EQ(request.environment.keys(), (QStringList{u"LANG"_s, u"PATH"_s}));
        EXPECT_FALSE(request.workingDirectory.has_value());
    }
}

// One osascript result serves all three osascript reads, so a row varies only the System Events
// answer and the defaults answer; an expected value of std::nullopt means the whole capture fails.
struct ReadCase {
    const char* name;
    ProcessResult osascript;
    ProcessResult defaults;
    std::optional<OnboardingSpaceDemoSystemState> expected;
    friend void PrintTo(const ReadCase& value, std::ostream* out) { *out << value.name; }
};

class DemoStateReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DemoStateReads, MapEachOutcome)
{
    const ReadCase& tested = GetParam();
    auto runner = std::make_shared<FakeProcessRunner>();
    // Four results for four reads, listed as three osascript runs followed by the defaults run.
    runner->results = {tested.osascript, tested.osascript, tested.osascript, tested.defaults};
    auto timeline = std::make_shared<QStringList>();
    OnboardingSpaceDemoSystemStateManager manager(runner, std::make_shared<test::TimelinePipeline>(timeline), tools);
    // runTask drives the coroutine to completion here, because nothing holds these runs.
    EXPECT_EQ(runTask(manager.captureCurrentState()), tested.expected);
}

// Capitalised and followed by a newline; the first row shows it still reads as true, as does " yes
// \n" from defaults.
const ProcessResult trueNewline = FakeProcessRunner::exited(0, u"True\n"_s);

// Only the Stage Manager read has a tolerated failure: exit 1 with "does not exist" counts as off.
// A timeout with that same text, any other stderr, unrecognised output such as "maybe" or "1\n"
// from osascript, and a failed launch each void the whole capture.
INSTANTIATE_TEST_SUITE_P(
    Cases, DemoStateReads,
    ::testing::Values(
        ReadCase{"capitalisedTrueWithNewline", trueNewline, FakeProcessRunner::exited(0, u" yes \n"_s),
                 test::everySetting(true)},
        ReadCase{"stageManagerNeverWrittenCountsAsOff", trueNewline,
                 FakeProcessRunner::exited(1, u""_s, u"The domain/default pair of (x, y) DOES NOT EXIST"_s),
                 OnboardingSpaceDemoSystemState{{B::dockVisibility, true},
                                                {B::menuBarVisibility, true},
                                                {B::darkMode, true},
                                                {B::stageManager, false}}},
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
    friend void PrintTo(const RestoreCase& value, std::ostream* out) { *out << value.name; }
};

class DemoStateRestore : public ::testing::TestWithParam<RestoreCase> {};

// restore turns a saved state into one DesktopConfiguration and runs it through the pipeline,
// handing the pipeline's results back as they are.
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
    // The profile targets a fixed space "onboarding-restore" on display
    // "onboarding-restore-display", first in both orders, so it does not depend on any real Space.
    EXPECT_EQ(restore.spaceUUID, SpaceUUID{u"onboarding-restore"_s});
    EXPECT_EQ(restore.mode, DesktopMode::applySettings);
    const RuleRunContext& context = pipeline->contexts.first();
    EXPECT_EQ(context.target.spaceUUID, SpaceUUID{u"onboarding-restore"_s});
    EXPECT_EQ(context.target.displayUUID, DisplayUUID{u"onboarding-restore-display"_s});
    EXPECT_EQ(context.target.globalRegularDesktopOrder, 1);
    EXPECT_EQ(context.target.displayOrder, 1);
    // The run context names the profile it was built from by id.
    EXPECT_EQ(context.desktopConfigurationID, restore.id);
}

using TA = TernaryAction;
// Visibility settings invert: dockVisibility true (autohide on) becomes TA::disable and false
// becomes TA::enable. darkMode and stageManager map directly, and focus is always TA::doNothing.
// An empty state gives a default BuiltInActionConfiguration.
INSTANTIATE_TEST_SUITE_P(
    Cases, DemoStateRestore,
    ::testing::Values(RestoreCase{.name = "mixed",
                                  .state = {{B::dockVisibility, true},
                                            {B::menuBarVisibility, false},
                                            {B::darkMode, true},
                                            {B::stageManager, false}},
                                  .expected = {.dockVisibility = TA::disable,
                                               .menuBarVisibility = TA::enable,
                                               .stageManager = TA::disable,
                                               .darkMode = TA::enable,
                                               .focus = TA::doNothing}},
                      RestoreCase{.name = "inverse",
                                  .state = {{B::dockVisibility, false},
                                            {B::menuBarVisibility, true},
                                            {B::darkMode, false},
                                            {B::stageManager, true}},
                                  .expected = {.dockVisibility = TA::enable,
                                               .menuBarVisibility = TA::disable,
                                               .stageManager = TA::enable,
                                               .darkMode = TA::disable,
                                               .focus = TA::doNothing}},
                      RestoreCase{.name = "allAbsent", .state = {}, .expected = {}}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

// save creates the missing "nested" folder, load gives std::nullopt before any save, and remove
// reports success even when nothing is left to delete.
TEST(DemoStateFile, RoundTripsItsState)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const OnboardingSpaceDemoStateFile file(folder.filePath(u"nested/state.json"_s));
    EXPECT_EQ(file.load(), std::nullopt);
    const OnboardingSpaceDemoSystemState state{{B::dockVisibility, true},
                                               {B::darkMode, false},
                                               {B::stageManager, true}};
    file.save(state);
    EXPECT_EQ(file.load(), state);
    // The folder save creates is not readable by group or others.
    EXPECT_EQ(QFileInfo(folder.filePath(u"nested"_s)).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_TRUE(file.remove());
    EXPECT_TRUE(file.remove()) << "nothing left counts as removed";

    // A non-object document is rejected and unknown keys such as "later" are ignored. A known key
    // holding a non-Boolean voids the whole record rather than being skipped.
    EXPECT_EQ(OnboardingSpaceDemoStateFile::decode("[1]"), std::nullopt);
    EXPECT_EQ(OnboardingSpaceDemoStateFile::decode("{\"darkModeEnabled\": false, \"later\": 1}"),
              (OnboardingSpaceDemoSystemState{{B::darkMode, false}}));
    EXPECT_EQ(OnboardingSpaceDemoStateFile::decode("{\"dockAutohide\": 1, \"darkModeEnabled\": false}"), std::nullopt)
        << "a value owed that is no Boolean makes the record untrustworthy";
}

// The settings read back are put back on the system: only a bounded regular file is read, never a
// FIFO (which would wait for a writer) or a device, also behind a link.
TEST(DemoStateFile, ReadsNothingButABoundedRegularFileInItsPlace)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString saved = folder.filePath(QStringLiteral("saved.json"));
    OnboardingSpaceDemoStateFile(saved).save(OnboardingSpaceDemoSystemState{
        {B::dockVisibility, true},
        {B::menuBarVisibility, false}});
    // A real record loads first, so each rejection below comes from the kind of file, not from its
    // contents.
    ASSERT_TRUE(OnboardingSpaceDemoStateFile(saved).load());

    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
    } cases[] = {
        {"FIFO", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
        {"link to the zero device", [](const QString& path) { return QFile::link(QStringLiteral("/dev/zero"), path); }},
        {"oversize", [](const QString& path) {
             QFile large(path);
             // The content is valid JSON padded past maximumSize with that many 'x' bytes, so only
             // its size can cause the rejection.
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
    // The device path itself, with no link involved, is also refused.
    EXPECT_EQ(OnboardingSpaceDemoStateFile(QStringLiteral("/dev/zero")).load(), std::nullopt);
}

// A user may keep the record elsewhere and link it in place (dotfiles): it is read and written
// through the link, which stays, and clearing it removes what the link leads to, not the link.
TEST(DemoStateFile, ALinkInItsPlaceIsReadAndWrittenThroughAndStays)
{
    // With relative set, the link stores its target relative to the link's own folder instead of
    // as a full path.
    const struct {
        const char* name;
        const char* target; // relative to the folder; the link itself is "state.json"
        bool relative;
    } cases[] = {
        {"a link to a file beside it", "kept.json", true},
        {"a link to a file in another folder", "dotfiles/kept.json", false},
        {"a link to a link", "dotfiles/second", false},
        {"a link to nothing yet", "dotfiles/later.json", false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir().mkpath(folder.filePath(u"dotfiles"_s)));
        const QString target = folder.filePath(QString::fromLatin1(entry.target));
        // end is the regular file the link chain finally reaches; in the "second" case the named
        // target is itself a link to dotfiles/kept.json.
        QString end = target;
        if (QString::fromLatin1(entry.target).endsWith(u"second"_s)) {
            end = folder.filePath(u"dotfiles/kept.json"_s);
            ASSERT_TRUE(QFile::link(end, target));
        }
        // In the "later" case nothing is saved first, so the link dangles and the save below must
        // create its target through it.
        if (!QString::fromLatin1(entry.target).contains(u"later"_s)) {
            OnboardingSpaceDemoStateFile(end).save(OnboardingSpaceDemoSystemState{{B::darkMode, true}});
        }
        const QString path = folder.filePath(u"state.json"_s);
        ASSERT_TRUE(QFile::link(entry.relative ? QString::fromLatin1(entry.target) : target, path));
        OnboardingSpaceDemoStateFile file(path);
        if (!QString::fromLatin1(entry.target).contains(u"later"_s)) {
            EXPECT_EQ(file.load(), (OnboardingSpaceDemoSystemState{{B::darkMode, true}}));
        }
        // After save, the link is still in place and the new record sits at end.
        file.save(OnboardingSpaceDemoSystemState{{B::dockVisibility, false}});
        EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the link was replaced";
        EXPECT_EQ(OnboardingSpaceDemoStateFile(end).load(), (OnboardingSpaceDemoSystemState{{B::dockVisibility, false}}));
        EXPECT_EQ(file.load(), (OnboardingSpaceDemoSystemState{{B::dockVisibility, false}}));
        // remove deletes the file at end but keeps the link, so load afterwards finds a dangling
        // link and gives std::nullopt.
        EXPECT_TRUE(file.remove());
        EXPECT_TRUE(QFileInfo(path).isSymLink()) << "clearing the record removed the link";
        EXPECT_FALSE(QFileInfo::exists(end));
        EXPECT_EQ(file.load(), std::nullopt);
        // The next demo writes through it again.
        file.save(OnboardingSpaceDemoSystemState{{B::darkMode, false}});
        EXPECT_EQ(OnboardingSpaceDemoStateFile(end).load(), (OnboardingSpaceDemoSystemState{{B::darkMode, false}}));
    }
}

// A file that cannot be used may still owe something: it is moved aside and logged, never
// dropped unseen; a missing file owes nothing and logs nothing.
TEST(DemoStateFile, AnUnusableFileIsSetAsideAndLogged)
{
    // Decode failures report "holds no record of settings to restore"; a FIFO or a link to a
    // device reports "not a regular file".
    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
        QString reason;
    } table[] = {
        {"not JSON", [](const QString& path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.write("{\"dockAutohide\": tr") > 0;
         }, u"holds no record of settings to restore"_s},
        {"a value that is no Boolean", [](const QString& path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.write("{\"dockAutohide\": \"yes\"}") > 0;
         }, u"holds no record of settings to restore"_s},
        {"FIFO", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
         u"not a regular file"_s},
        {"link", [](const QString& path) { return QFile::link(QStringLiteral("/dev/null"), path); }, u"not a regular file"_s},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const OnboardingSpaceDemoStateFile file(folder.filePath(u"DemoState.json"_s));
        ASSERT_TRUE(row.make(file.path()));
        auto logger = std::make_shared<test::RecordingDiagnosticsLogger>();
        // An unusable file yields an empty state, not std::nullopt, so the caller has nothing to
        // restore.
        EXPECT_EQ(file.loadOrSetAside(logger), OnboardingSpaceDemoSystemState{});
        // The isSymLink check is needed because exists follows links and would miss a moved-away
        // or dangling link left at the path.
        EXPECT_FALSE(QFileInfo::exists(file.path()) || QFileInfo(file.path()).isSymLink());
        const auto event = logger->find(u"Unreadable onboarding demo state file set aside."_s);
        ASSERT_TRUE(event.has_value()) << logger->messages().join(u'\n').toStdString();
        EXPECT_EQ(event->level, DiagnosticLevel::error);
        EXPECT_EQ(event->category, DiagnosticCategory::storage);
        EXPECT_EQ(event->context.value(u"file"_s), file.path());
        // The set-aside copy keeps the file's path with ".unreadable-" appended and some suffix
        // after it.
        EXPECT_TRUE(event->context.value(u"path"_s).startsWith(file.path() + u".unreadable-"_s));
        // The moved entry may itself be a link, so either check counts as found.
        EXPECT_TRUE(QFileInfo(event->context.value(u"path"_s)).exists() || QFileInfo(event->context.value(u"path"_s)).isSymLink())
            << "kept where the entry says";
        EXPECT_TRUE(event->context.value(u"error"_s).contains(row.reason)) << event->context.value(u"error"_s).toStdString();
    }

    // A missing file gives an empty state and writes no log entry; once saved, the same object
    // loads the record normally.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto logger = std::make_shared<test::RecordingDiagnosticsLogger>();
    const OnboardingSpaceDemoStateFile missing(folder.filePath(u"DemoState.json"_s));
    EXPECT_EQ(missing.loadOrSetAside(logger), OnboardingSpaceDemoSystemState{});
    missing.save(OnboardingSpaceDemoSystemState{{B::dockVisibility, true}, {B::stageManager, false}});
    EXPECT_EQ(missing.loadOrSetAside(logger), (OnboardingSpaceDemoSystemState{
        {B::dockVisibility, true},
        {B::stageManager, false}}));
    EXPECT_TRUE(logger->messages().isEmpty());
}

// Stand-in tools as shell scripts over one file per setting, so the blocking restore can be seen
// setting and reading back each value; "<setting>.stuck" makes its set take no effect.
constexpr auto scriptedOsascript = R"(#!/bin/sh
dir=$(dirname "$0")
script="$2"
echo "$script" >> "$dir/scripts"
store() { [ -e "$dir/$1.stuck" ] || echo "$2" > "$dir/$1"; }
case "$script" in
  *"set desiredStageManagerMode to 1"*) store stage 1; cat "$dir/stage" ;;
  *"set desiredStageManagerMode to 0"*) store stage 0; cat "$dir/stage" ;;
  *"to get autohide menu bar") cat "$dir/menubar" ;;
  *"to set autohide menu bar to "*) store menubar "${script##* }" ;;
  *"to get autohide") cat "$dir/dock" ;;
  *"to set autohide to "*) store dock "${script##* }" ;;
  *"to get dark mode") cat "$dir/dark" ;;
  *"to set dark mode to "*) store dark "${script##* }" ;;
  *) echo "syntax error" >&2; exit 1 ;;
esac
)";
// defaults prints the stage file, so reading Stage Manager back shows what the osascript Stage
// Manager script last stored.
constexpr auto scriptedDefaults = "#!/bin/sh\ncat \"$(dirname \"$0\")/stage\"\n";

// restoreWithoutEventLoop runs the scripted tools directly, since the scripts' own log records
// their calls, and it checks each set by reading it back.
TEST(DemoStateRestoreWithoutEventLoop, SetsAndReadsBackEachValueWithBlockingRuns)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Scripts get owner-only read, write and execute permission so they can run as tools.
    const auto write = [&](const QString& name, const QByteArray& bytes, bool executable = false) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        if (executable) {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    };
    write(u"osascript"_s, scriptedOsascript, true);
    write(u"defaults"_s, scriptedDefaults, true);
    // Every setting starts off, so each set in the restore is a real change the read-back can
    // confirm.
    for (const char* setting : {"dock", "menubar", "dark"}) {
        write(QString::fromLatin1(setting), "false\n");
    }
    write(u"stage"_s, "0\n");
    // With menubar.stuck present, the menu bar set writes nothing, so its read-back still says
    // false.
    write(u"menubar.stuck"_s, "");
    const ToolPaths scripted{.osascript = folder.filePath(u"osascript"_s),
                             .defaults = folder.filePath(u"defaults"_s),
                             .shortcuts = u"/bin/false"_s,
                             .zsh = u"/bin/zsh"_s};
    // The runner and pipeline here are given no answers or results.
    OnboardingSpaceDemoSystemStateManager manager(std::make_shared<FakeProcessRunner>(),
                                                  std::make_shared<test::TimelinePipeline>(std::make_shared<QStringList>()),
                                                  scripted);

    // A turn of the event loop would run this: the restore must not need one.
    bool eventLoopTurned = false;
    // A zero-delay timer fires only when the event loop processes events, so eventLoopTurned
    // staying false shows the restore never ran one.
    QTimer::singleShot(0, [&] { eventLoopTurned = true; });
    const QList<ActionResult> results = manager.restoreWithoutEventLoop({
        {B::dockVisibility, true},
        {B::menuBarVisibility, true},
        {B::stageManager, true}});
    EXPECT_FALSE(eventLoopTurned);

    // One result per setting with a value, in the order dock, menu bar, Stage Manager. Dark mode
    // has no value, so it gets neither a result nor a script.
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(results.at(0).actionID, u"dockVisibility"_s);
    EXPECT_EQ(results.at(0).status, ActionStatus::success);
    EXPECT_EQ(results.at(0).userMessage, u"Dock is hidden automatically."_s);
    EXPECT_EQ(results.at(1).actionID, u"menuBarVisibility"_s);
    EXPECT_EQ(results.at(1).status, ActionStatus::verificationFailed) << "the set answered but did not take";
    EXPECT_EQ(results.at(2).actionID, u"stageManager"_s);
    EXPECT_EQ(results.at(2).status, ActionStatus::success);
    QFile scripts(folder.filePath(u"scripts"_s));
    ASSERT_TRUE(scripts.open(QIODevice::ReadOnly));
    const QString ran = QString::fromUtf8(scripts.readAll());
    // Each setting is set first and then read back, which is the run order the log shows for the
    // dock.
    EXPECT_TRUE(ran.startsWith(u"tell application \"System Events\" to tell dock preferences to set autohide to true\n"
                               u"tell application \"System Events\" to tell dock preferences to get autohide\n"_s))
        << ran.toStdString();
    EXPECT_TRUE(ran.contains(u"set desiredStageManagerMode to 1"_s));
    EXPECT_FALSE(ran.contains(u"dark mode"_s)) << "a setting without a value is left alone";

    const OnboardingSpaceDemoStateFile file(folder.filePath(u"DemoState.json"_s));
    file.save({{B::dockVisibility, true}, {B::menuBarVisibility, true}, {B::stageManager, true}});
    // The stack-owned manager is wrapped with a no-op deleter so the shared pointer never frees
    // it. unrestored holds only the menu bar setting that failed verification, and the file is
    // rewritten to that so a later attempt retries just it.
    const OnboardingSpaceDemoRestoreOutcome outcome = OnboardingSpaceDemoRestoreOutcome::restoreWithoutEventLoop(
        std::shared_ptr<OnboardingSpaceDemoSystemStateManaging>(&manager, [](auto*) {}), {}, file, nullptr);
    EXPECT_EQ(outcome.unrestored(), (OnboardingSpaceDemoSystemState{{B::menuBarVisibility, true}}));
    EXPECT_EQ(file.load(), outcome.unrestored());
}

TEST(DemoStateRestoreWithoutEventLoop, ABlockingRunEndsAtItsTimeOut)
{
    ProcessRequest request;
    request.executablePath = u"/bin/sh"_s;
    request.arguments = {u"-c"_s, u"echo started; exec sleep 30"_s};
    // The timeout is 0.3 s against a 30-second sleep; finishing within 5000 ms shows the run was
    // ended at its timeout.
    request.timeout = 0.3;
    request.outputLimitBytes = 100;
    QElapsedTimer elapsed;
    elapsed.start();
    const ProcessResult result = OnboardingSpaceDemoSystemStateManager::runBlocking(request);
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_EQ(result.terminationReason, ProcessTerminationReason::timedOut);
    // A timed-out run has no exit code.
    EXPECT_EQ(result.exitCode, std::nullopt);

    // A normal exit reports its code and the captured standard output.
    request.arguments = {u"-c"_s, u"echo done; exit 3"_s};
    request.timeout = 10.0;
    const ProcessResult exited = OnboardingSpaceDemoSystemStateManager::runBlocking(request);
    EXPECT_EQ(exited.terminationReason, ProcessTerminationReason::exited);
    EXPECT_EQ(exited.exitCode, 3);
    EXPECT_EQ(exited.standardOutput, u"done\n"_s);

    // A path that cannot be started reports launchFailed rather than an exit.
    request.executablePath = u"/nonexistent/tool"_s;
    EXPECT_EQ(OnboardingSpaceDemoSystemStateManager::runBlocking(request).terminationReason,
              ProcessTerminationReason::launchFailed);
}

} // namespace
} // namespace varnulo
