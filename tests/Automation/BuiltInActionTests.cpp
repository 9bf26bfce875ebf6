/*
 * Tests the built-in action executors by running them against a FakeProcessRunner. The fake
 * records each ProcessRequest it receives and hands out queued ProcessResults in order.
 * SystemEventsPropertyAction is expected to run an osascript "set" and then a "get" read-back.
 * StageManagerAction runs one script, plus a `defaults read` only when that script prints nothing.
 * UnavailableBuiltInAction never runs a process. The cases pin down which status and user message
 * each outcome maps to, which run's output and timestamps end up in the ActionResult, and how
 * cancellation and "do nothing" take precedence. The free parsing helpers from AppleScriptOutput
 * are checked at the end.
 */
#include "Automation/AppleScriptOutput.h"
#include "Automation/BuiltInBehaviours.h"
#include "Automation/DefaultBuiltInExecutors.h"
#include "Automation/DefaultProcessEnvironment.h"
#include "Automation/StageManagerAction.h"
#include "Automation/SystemEventsPropertyAction.h"
#include "Automation/UnavailableBuiltInAction.h"
#include "Fakes/FakeProcessRunner.h"
#include "Platform/Tools/HostToolPaths.h"
#include "TestSupport.h"

#include <gtest/gtest.h>


using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

using test::FakeProcessRunner;
using Reason = ProcessTerminationReason;

// The exact AppleScript body that StageManagerAction::makeScript must append after its one-line
// `desiredStageManagerMode` assignment. It reads GloballyEnabled with the defaults tool's error
// output discarded, and writes only when the current mode differs. It then returns a second read,
// so the script's own output is the read-back.
const QString stageManagerBody = QStringLiteral(
    "set currStageManagerMode to 0\n"
    "try\n"
    "    set currStageManagerMode to (do shell script \"echo $(defaults read com.apple.WindowManager GloballyEnabled 2> /dev/null)\") as integer\n"
    "end try\n"
    "if currStageManagerMode is not desiredStageManagerMode then\n"
    "    if desiredStageManagerMode is 1 then\n"
    "        do shell script \"defaults write com.apple.WindowManager GloballyEnabled -bool true\"\n"
    "    else\n"
    "        do shell script \"defaults write com.apple.WindowManager GloballyEnabled -bool false\"\n"
    "    end if\n"
    "end if\n"
    "return (do shell script \"echo $(defaults read com.apple.WindowManager GloballyEnabled 2> /dev/null)\")");

// Expectations for the three System Events behaviours, written out literally rather than taken
// from the code under test.
struct BooleanBehaviour {
    const char* label;
    BuiltInActionType type;
    QString name;
    QString container;
    QString property;
    // The Boolean the property must hold after `enable`: false for Dock and menu bar (enabling
    // means turning autohide off), true for Dark Mode.
    bool valueForEnable;
    // Chosen by the value read back, not by the selection; for example, disabling the Dock reads
    // back true and expects "Dock is hidden automatically.".
    QString messageForTrue;
    QString messageForFalse;
};

// Built once on first call through a function-local static, and returned by reference to every
// loop below.
const QList<BooleanBehaviour>& booleanBehaviours()
{
    static const QList<BooleanBehaviour> behaviours = {
        {"dock", BuiltInActionType::dockVisibility, u"Dock visibility"_s, u"dock preferences"_s, u"autohide"_s, false,
         u"Dock is hidden automatically."_s, u"Dock is visible."_s},
        {"menuBar", BuiltInActionType::menuBarVisibility, u"Menu bar visibility"_s, u"dock preferences"_s, u"autohide menu bar"_s, false,
         u"Menu bar is hidden automatically."_s, u"Menu bar is visible."_s},
        {"darkMode", BuiltInActionType::darkMode,
         u"Dark Mode"_s, u"appearance preferences"_s, u"dark mode"_s, true, u"Dark Mode is enabled."_s, u"Dark Mode is disabled."_s},
    };
    return behaviours;
}

// Each test gets a fresh fixture, so `runner` starts with no queued results and no recorded
// requests.
class BuiltInActionTest : public ::testing::Test {
protected:
    // Runs the executor's task to completion synchronously. The default token has no stop source,
    // so it can never report a stop.
    ActionResult execute(BuiltInActionExecuting& executor, TernaryAction selection, std::stop_token token = {})
    {
        return test::runTask(executor.execute(selection, ActionExecutionContext{}, token));
    }

    // Every osascript call must match on all of these fields. A change to the environment,
    // timeout, output limit or process-group flag in any executor fails here.
    static void expectOsascriptRequest(const ProcessRequest& request, const QString& script)
    {
        EXPECT_EQ(request.executablePath, QStringLiteral("/usr/bin/osascript"));
        EXPECT_EQ(request.arguments, QStringList({QStringLiteral("-e"), script}));
        EXPECT_EQ(request.environment, defaultProcessEnvironment());
        EXPECT_EQ(request.workingDirectory, std::nullopt);
        EXPECT_EQ(request.timeout, 12.0);
        EXPECT_EQ(request.outputLimitBytes, 16384);
        EXPECT_TRUE(request.useProcessGroup) << "a cancel must end what the script started";
    }

    // Shape of a result produced without launching a process: no output, no exit code and a
    // zero-length time span. The start must lie within five seconds of the current UTC time.
    static void expectWithoutOutputDatedNow(const ActionResult& result)
    {
        EXPECT_EQ(result.standardOutput, QString());
        EXPECT_EQ(result.standardError, QString());
        EXPECT_EQ(result.exitCode, std::nullopt);
        EXPECT_EQ(result.startedAt, result.finishedAt);
        EXPECT_LE(qAbs(result.startedAt.msecsTo(QDateTime::currentDateTimeUtc())), 5000);
    }

    // Shared by everything a test builds from it. Tests that loop replace it so requests and
    // leftover results from one iteration do not leak into the next.
    std::shared_ptr<FakeProcessRunner> runner = std::make_shared<FakeProcessRunner>();
};

// Each of the three behaviours is run for both enable and disable: six runs, each expecting
// exactly one set script and one get script.
TEST_F(BuiltInActionTest, BooleanBehavioursSetThenVerifyWithTheExactScripts)
{
    for (const BooleanBehaviour& behaviour : booleanBehaviours()) {
        for (TernaryAction selection : {TernaryAction::enable, TernaryAction::disable}) {
            SCOPED_TRACE(std::string(behaviour.label) + " " + rawValue(selection).toStdString());
            runner = std::make_shared<FakeProcessRunner>();
            // For example, Dock with `disable` gives !false = true, so the set script ends in "to
            // true" and the read-back is "  TRUE\n".
            const bool value = selection == TernaryAction::enable ? behaviour.valueForEnable : !behaviour.valueForEnable;
            const QString valueText = value ? QStringLiteral("true") : QStringLiteral("false");
            // The read-back is padded and upper-cased, so the executor's Boolean parsing must trim
            // whitespace and ignore case to reach success.
            runner->results = {FakeProcessRunner::exited(0),
                               FakeProcessRunner::exited(0, QStringLiteral("  ") + valueText.toUpper() + QStringLiteral("\n"))};
            const auto executor = std::make_shared<SystemEventsPropertyAction>(behaviour.type, runner, HostToolPaths::macOS());
            EXPECT_EQ(executor->actionType(), behaviour.type);
            const ActionResult result = execute(*executor, selection);

            // Set must come before get; the second request is the verification read.
            ASSERT_EQ(runner->requests.size(), 2u);
            expectOsascriptRequest(runner->requests[0],
                                   QStringLiteral("tell application \"System Events\" to tell %1 to set %2 to %3")
                                       .arg(behaviour.container, behaviour.property, valueText));
            expectOsascriptRequest(runner->requests[1],
                                   QStringLiteral("tell application \"System Events\" to tell %1 to get %2")
                                       .arg(behaviour.container, behaviour.property));
            EXPECT_EQ(result.status, ActionStatus::success);
            EXPECT_EQ(result.actionID, rawValue(behaviour.type));
            EXPECT_EQ(result.actionName, behaviour.name);
            EXPECT_EQ(result.actionType, ActionType::builtIn);
            // The message follows the read-back value: enabling the Dock reads back false and must
            // say "Dock is visible.".
            EXPECT_EQ(result.userMessage, value ? behaviour.messageForTrue : behaviour.messageForFalse);
        }
    }
}

// Every executor kind, including the unavailable Focus, must report `skipped` for doNothing before
// looking at the stop token. An already-stopped token still gives `skipped`, not `cancelled`.
TEST_F(BuiltInActionTest, DoNothingIsSkippedEvenWhenCancelled)
{
    std::stop_source cancelled;
    cancelled.request_stop();
    QList<std::pair<std::shared_ptr<BuiltInActionExecuting>, QString>> executors;
    for (const BooleanBehaviour& behaviour : booleanBehaviours()) {
        executors.append({std::make_shared<SystemEventsPropertyAction>(behaviour.type, runner, HostToolPaths::macOS()), behaviour.name});
    }
    executors.append({std::make_shared<StageManagerAction>(runner, HostToolPaths::macOS()), QStringLiteral("Stage Manager")});
    executors.append({std::make_shared<UnavailableBuiltInAction>(BuiltInActionType::focus), QStringLiteral("Focus")});
    for (const auto& [executor, name] : executors) {
        // One unstoppable token and one whose stop was requested before the run.
        for (std::stop_token token : {std::stop_token(), cancelled.get_token()}) {
            const ActionResult result = execute(*executor, TernaryAction::doNothing, token);
            EXPECT_EQ(result.status, ActionStatus::skipped) << name.toStdString();
            EXPECT_EQ(result.userMessage, name + QStringLiteral(" is configured to do nothing."));
            EXPECT_EQ(result.actionID, rawValue(executor->actionType()));
            expectWithoutOutputDatedNow(result);
        }
    }
    // All executors share the same runner, so one empty list proves none of them launched
    // anything.
    EXPECT_TRUE(runner->requests.empty());
}

// With the stop already requested, the first script is never launched and the result carries the
// "before it started" message. Focus is left out because it reports `unavailable` regardless of
// the token.
TEST_F(BuiltInActionTest, CancelledBeforeStartRunsNothing)
{
    std::stop_source cancelled;
    cancelled.request_stop();
    QList<std::pair<std::shared_ptr<BuiltInActionExecuting>, QString>> executors;
    for (const BooleanBehaviour& behaviour : booleanBehaviours()) {
        executors.append({std::make_shared<SystemEventsPropertyAction>(behaviour.type, runner, HostToolPaths::macOS()), behaviour.name});
    }
    executors.append({std::make_shared<StageManagerAction>(runner, HostToolPaths::macOS()), QStringLiteral("Stage Manager")});
    for (const auto& [executor, name] : executors) {
        const ActionResult result = execute(*executor, TernaryAction::enable, cancelled.get_token());
        EXPECT_EQ(result.status, ActionStatus::cancelled);
        EXPECT_EQ(result.userMessage, name + QStringLiteral(" was cancelled before it started."));
        expectWithoutOutputDatedNow(result);
    }
    EXPECT_TRUE(runner->requests.empty());
}

TEST_F(BuiltInActionTest, SetRunFailuresMapToStatusAndMessage)
{
    // Failures of the set run. The expected message names "Dock visibility" because every row runs
    // that behaviour. Permission words count whether they appear in standard output ("PRIVACY
    // settings") or standard error. Words split across the two streams ("apple" / "events") do not
    // count, and neither does a permission word from a launch failure. Cancelled, timed-out and
    // termination-failed runs each map to their own status.
    const struct {
        ProcessResult run;
        ActionStatus status;
        QString message;
    } table[] = {
        {FakeProcessRunner::exited(1, {}, QStringLiteral("execution error: Not Authorized to send Apple events")),
         ActionStatus::permissionDenied, u"Varnulo needs Automation access to System Events to run Dock visibility."_s},
        {FakeProcessRunner::exited(1, QStringLiteral("PRIVACY settings"), {}), ActionStatus::permissionDenied,
         u"Varnulo needs Automation access to System Events to run Dock visibility."_s},
        {FakeProcessRunner::exited(1, QStringLiteral("apple"), QStringLiteral("events")), ActionStatus::failed,
         u"Dock visibility failed while running AppleScript."_s},
        {FakeProcessRunner::exited(1, {}, QStringLiteral("syntax error")), ActionStatus::failed,
         u"Dock visibility failed while running AppleScript."_s},
        {FakeProcessRunner::ended(Reason::launchFailed, std::nullopt, {}, QStringLiteral("permission denied")),
         ActionStatus::failed, u"Dock visibility failed while running AppleScript."_s},
        {FakeProcessRunner::ended(Reason::cancelled, 15), ActionStatus::cancelled, u"Dock visibility was cancelled."_s},
        {FakeProcessRunner::ended(Reason::timedOut, 9), ActionStatus::timedOut,
         u"Dock visibility timed out while waiting for System Events."_s},
        {FakeProcessRunner::ended(Reason::terminationFailed), ActionStatus::terminationFailed,
         u"Dock visibility could not be stopped cleanly after cancellation."_s},
    };
    // A fresh runner per row, so each row's single queued result is the only one available.
    for (const auto& row : table) {
        runner = std::make_shared<FakeProcessRunner>();
        ProcessResult run = row.run;
        // Timestamps three seconds in the past, so a result dated at the current time would not
        // pass the start and finish checks below.
        run.startedAt = QDateTime::currentDateTimeUtc().addSecs(-3);
        run.finishedAt = run.startedAt.addSecs(1);
        runner->results = {run};
        SystemEventsPropertyAction executor(BuiltInActionType::dockVisibility, runner, HostToolPaths::macOS());
        const ActionResult result = execute(executor, TernaryAction::enable);
        // After a failed set no verification read is attempted, so exactly one request is made.
        EXPECT_EQ(runner->requests.size(), 1u);
        EXPECT_EQ(result.status, row.status) << row.message.toStdString();
        EXPECT_EQ(result.userMessage, row.message);
        EXPECT_EQ(result.standardOutput, run.standardOutput);
        EXPECT_EQ(result.standardError, run.standardError);
        EXPECT_EQ(result.exitCode, run.exitCode);
        EXPECT_EQ(result.startedAt, run.startedAt);
        EXPECT_EQ(result.finishedAt, run.finishedAt);
    }
}

// A stop requested while the set run is in flight must be noticed between the two runs. Only the
// set request is made, and the result keeps that run's output and exit code of 0.
TEST_F(BuiltInActionTest, CancellationAfterTheSetRunStopsBeforeReadingBack)
{
    std::stop_source source;
    // The hook fires when the fake receives the request, so the token is stopped by the time the
    // set run returns.
    runner->onRun = [&](const ProcessRequest&) { source.request_stop(); };
    runner->results = {FakeProcessRunner::exited(0, QStringLiteral("set out"))};
    SystemEventsPropertyAction executor(BuiltInActionType::menuBarVisibility, runner, HostToolPaths::macOS());
    const ActionResult result = execute(executor, TernaryAction::disable, source.get_token());
    EXPECT_EQ(runner->requests.size(), 1u);
    EXPECT_EQ(result.status, ActionStatus::cancelled);
    EXPECT_EQ(result.userMessage, QStringLiteral("Menu bar visibility was cancelled after the system command was sent."));
    EXPECT_EQ(result.standardOutput, QStringLiteral("set out"));
    EXPECT_EQ(result.exitCode, 0);
}

// The set run succeeds and the read run goes wrong. A failed read keeps its own status (failed,
// permissionDenied, timedOut) with a "could not verify" message. A read that exits 0 with
// unparsable text ("yes\n" or empty) is verificationFailed with a "could not read back" message. A
// parsed value that differs from the wanted one is verificationFailed with "still returned". Dark
// Mode enable wants true, so "false\n" falls in that last case.
TEST_F(BuiltInActionTest, ReadBackProblemsAreReportedWithTheReadRun)
{
    const struct {
        ProcessResult read;
        ActionStatus status;
        QString message;
    } table[] = {
        {FakeProcessRunner::exited(1, {}, QStringLiteral("oops")), ActionStatus::failed,
         u"Varnulo changed Dark Mode, but could not verify the new value."_s},
        {FakeProcessRunner::exited(1, {}, QStringLiteral("not permitted")), ActionStatus::permissionDenied,
         u"Varnulo changed Dark Mode, but could not verify the new value."_s},
        {FakeProcessRunner::ended(Reason::timedOut, 15), ActionStatus::timedOut,
         u"Varnulo changed Dark Mode, but could not verify the new value."_s},
        {FakeProcessRunner::exited(0, QStringLiteral("yes\n")), ActionStatus::verificationFailed,
         u"Varnulo could not read back Dark Mode."_s},
        {FakeProcessRunner::exited(0, QString()), ActionStatus::verificationFailed, u"Varnulo could not read back Dark Mode."_s},
        {FakeProcessRunner::exited(0, QStringLiteral("false\n")), ActionStatus::verificationFailed,
         u"Varnulo set Dark Mode, but verification still returned false."_s},
    };
    for (const auto& row : table) {
        runner = std::make_shared<FakeProcessRunner>();
        // The set run prints "set", and the result's output must not contain it, because a failed
        // verification reports only the read run.
        runner->results = {FakeProcessRunner::exited(0, QStringLiteral("set")), row.read};
        SystemEventsPropertyAction executor(BuiltInActionType::darkMode, runner, HostToolPaths::macOS());
        const ActionResult result = execute(executor, TernaryAction::enable);
        EXPECT_EQ(runner->requests.size(), 2u);
        EXPECT_EQ(result.status, row.status) << row.message.toStdString();
        EXPECT_EQ(result.userMessage, row.message);
        EXPECT_EQ(result.standardOutput, row.read.standardOutput); // the read run's data only
        EXPECT_EQ(result.exitCode, row.read.exitCode);
    }
}

// On success both runs' output is merged with joinedNonEmpty, and the result spans from the set
// run's start to the read run's finish.
TEST_F(BuiltInActionTest, SuccessJoinsBothRunsOutput)
{
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-10);
    ProcessResult set = FakeProcessRunner::exited(0);
    set.startedAt = start;
    set.finishedAt = start.addSecs(1);
    // The set run is given no output, so the merge must skip it instead of producing a leading
    // line feed.
    ProcessResult read = FakeProcessRunner::exited(0, QStringLiteral("false\n"), QStringLiteral("warn"));
    read.startedAt = start.addSecs(2);
    read.finishedAt = start.addSecs(3);
    runner->results = {set, read};
    SystemEventsPropertyAction executor(BuiltInActionType::dockVisibility, runner, HostToolPaths::macOS());
    ActionResult result = execute(executor, TernaryAction::enable);
    EXPECT_EQ(result.status, ActionStatus::success);
    EXPECT_EQ(result.userMessage, QStringLiteral("Dock is visible."));
    EXPECT_EQ(result.standardOutput, QStringLiteral("false\n")); // no leading line feed
    EXPECT_EQ(result.standardError, QStringLiteral("warn"));
    EXPECT_EQ(result.startedAt, set.startedAt);
    EXPECT_EQ(result.finishedAt, read.finishedAt);
    EXPECT_EQ(result.exitCode, 0);

    // The same executor and runner are reused; the earlier requests stay recorded but are not
    // checked again. Disabling the Dock wants autohide true, and both streams are joined with a
    // line feed: "a\ntrue" and "x\ny".
    runner->results = {FakeProcessRunner::exited(0, QStringLiteral("a"), QStringLiteral("x")),
                       FakeProcessRunner::exited(0, QStringLiteral("true"), QStringLiteral("y"))};
    result = execute(executor, TernaryAction::disable);
    EXPECT_EQ(result.standardOutput, QStringLiteral("a\ntrue"));
    EXPECT_EQ(result.standardError, QStringLiteral("x\ny"));
    EXPECT_EQ(result.userMessage, QStringLiteral("Dock is hidden automatically."));
}

// The script is built by makeScript from the desired mode (1 for enable, 0 for disable) and sent
// as one osascript `-e` argument.
TEST_F(BuiltInActionTest, StageManagerRunsTheExactScript)
{
    EXPECT_EQ(StageManagerAction::makeScript(1), QStringLiteral("set desiredStageManagerMode to 1\n") + stageManagerBody);
    EXPECT_EQ(StageManagerAction::makeScript(0), QStringLiteral("set desiredStageManagerMode to 0\n") + stageManagerBody);
    // A single result is queued: Stage Manager verifies through the script's own returned read,
    // with no second osascript call.
    runner->results = {FakeProcessRunner::exited(0, QStringLiteral("1\n"))};
    StageManagerAction executor(runner, HostToolPaths::macOS());
    EXPECT_EQ(executor.actionType(), BuiltInActionType::stageManager);
    const ActionResult result = execute(executor, TernaryAction::enable);
    ASSERT_EQ(runner->requests.size(), 1u);
    expectOsascriptRequest(runner->requests[0], StageManagerAction::makeScript(1));
    EXPECT_EQ(result.status, ActionStatus::success);
    EXPECT_EQ(result.userMessage, QStringLiteral("Stage Manager is enabled."));
    EXPECT_EQ(result.actionID, QStringLiteral("stageManager"));
    EXPECT_EQ(result.actionName, QStringLiteral("Stage Manager"));
    EXPECT_EQ(result.standardOutput, QStringLiteral("1\n"));
}

// Each row queues the script run and, when a confirmation is given, a second result for the
// fallback `defaults read`. The result's output, error and exit code always come from the script
// run, never from the confirmation.
TEST_F(BuiltInActionTest, StageManagerOutcomes)
{
    // What the defaults tool reports, with exit code 1, when the key has never been written.
    const ProcessResult keyAbsent = FakeProcessRunner::exited(
        1, {}, QStringLiteral("The domain/default pair of (com.apple.WindowManager, GloballyEnabled) does not exist\n"));
    // The table's rules: the script's output is trimmed and read as 1/0, true/false or yes/no,
    // ignoring case. Empty or whitespace-only output triggers the confirmation. Only a
    // confirmation that exits 1 with "does not exist" counts as off, or one that exits 0 with a
    // parsable value. A failed, timed-out or other-exit confirmation, or unparsable script text,
    // gives verificationFailed with "could not read back". A non-zero script exit is `failed`,
    // even with "not authorized" in it.
    const struct {
        TernaryAction selection;
        ProcessResult run;
        // The defaults tool's own read, asked only when the script read back nothing.
        std::optional<ProcessResult> confirmation;
        ActionStatus status;
        QString message;
    } table[] = {
        {TernaryAction::disable, FakeProcessRunner::exited(0, QStringLiteral(" NO \n")), std::nullopt,
         ActionStatus::success, u"Stage Manager is disabled."_s},
        {TernaryAction::enable, FakeProcessRunner::exited(0, QStringLiteral("Yes")), std::nullopt, ActionStatus::success,
         u"Stage Manager is enabled."_s},
        {TernaryAction::enable, FakeProcessRunner::exited(0, QStringLiteral("0")), std::nullopt,
         ActionStatus::verificationFailed, u"Varnulo set Stage Manager, but verification still returned false."_s},
        {TernaryAction::disable, FakeProcessRunner::exited(0, QStringLiteral("true")), std::nullopt,
         ActionStatus::verificationFailed, u"Varnulo set Stage Manager, but verification still returned true."_s},
        // Nothing read back: only the tool's u"does not exist"_s means off.
        {TernaryAction::disable, FakeProcessRunner::exited(0, QString()), keyAbsent, ActionStatus::success,
         u"Stage Manager is disabled."_s},
        {TernaryAction::disable, FakeProcessRunner::exited(0, QStringLiteral(" \n")), FakeProcessRunner::exited(0, u"0\n"_s),
         ActionStatus::success, u"Stage Manager is disabled."_s},
        {TernaryAction::enable, FakeProcessRunner::exited(0, QString()), keyAbsent, ActionStatus::verificationFailed,
         u"Varnulo set Stage Manager, but verification still returned false."_s},
        {TernaryAction::disable, FakeProcessRunner::exited(0, QString()), FakeProcessRunner::ended(Reason::launchFailed),
         ActionStatus::verificationFailed, u"Varnulo changed Stage Manager, but could not read back the new value."_s},
        {TernaryAction::disable, FakeProcessRunner::exited(0, QString()),
         FakeProcessRunner::ended(Reason::timedOut, 15, {}, QStringLiteral("does not exist")),
         ActionStatus::verificationFailed, u"Varnulo changed Stage Manager, but could not read back the new value."_s},
        {TernaryAction::disable, FakeProcessRunner::exited(0, QString()),
         FakeProcessRunner::exited(2, {}, QStringLiteral("does not exist")), ActionStatus::verificationFailed,
         u"Varnulo changed Stage Manager, but could not read back the new value."_s},
        {TernaryAction::disable, FakeProcessRunner::exited(0, QString()),
         FakeProcessRunner::exited(1, {}, QStringLiteral("Permission denied")), ActionStatus::verificationFailed,
         u"Varnulo changed Stage Manager, but could not read back the new value."_s},
        // The script discards the tool's error output, so such text is no answer of the tool.
        {TernaryAction::disable,
         FakeProcessRunner::exited(0, QStringLiteral("The domain/default pair of (com.apple.WindowManager, GloballyEnabled) does not exist\n")),
         std::nullopt, ActionStatus::verificationFailed,
         u"Varnulo changed Stage Manager, but could not read back the new value."_s},
        {TernaryAction::disable, FakeProcessRunner::exited(0, QStringLiteral("maybe")), std::nullopt,
         ActionStatus::verificationFailed, u"Varnulo changed Stage Manager, but could not read back the new value."_s},
        {TernaryAction::enable, FakeProcessRunner::exited(1, {}, QStringLiteral("not authorized")), std::nullopt,
         ActionStatus::failed, u"Stage Manager failed while running AppleScript."_s},
        {TernaryAction::enable, FakeProcessRunner::ended(Reason::launchFailed), std::nullopt, ActionStatus::failed,
         u"Stage Manager failed while running AppleScript."_s},
        {TernaryAction::enable, FakeProcessRunner::ended(Reason::cancelled, 15), std::nullopt, ActionStatus::cancelled,
         u"Stage Manager was cancelled."_s},
        {TernaryAction::enable, FakeProcessRunner::ended(Reason::timedOut, 9), std::nullopt, ActionStatus::timedOut,
         u"Stage Manager timed out while applying the system setting."_s},
        {TernaryAction::enable, FakeProcessRunner::ended(Reason::terminationFailed), std::nullopt,
         ActionStatus::terminationFailed, u"Stage Manager could not be stopped cleanly after cancellation."_s},
    };
    // The trace shows the message and script output, since several rows share a message.
    for (const auto& row : table) {
        SCOPED_TRACE(row.message.toStdString() + " / " + row.run.standardOutput.toStdString());
        runner = std::make_shared<FakeProcessRunner>();
        runner->results = {row.run};
        if (row.confirmation) {
            runner->results.push_back(*row.confirmation);
        }
        StageManagerAction executor(runner, HostToolPaths::macOS());
        const ActionResult result = execute(executor, row.selection);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.userMessage, row.message);
        // Holds even for rows that made a confirmation read: its output never reaches the result.
        EXPECT_EQ(result.standardOutput, row.run.standardOutput);
        EXPECT_EQ(result.standardError, row.run.standardError);
        EXPECT_EQ(result.exitCode, row.run.exitCode);
        // A second request appears exactly when the script printed nothing. It must call
        // /usr/bin/defaults directly rather than go through osascript.
        ASSERT_EQ(runner->requests.size(), row.confirmation ? 2u : 1u);
        if (row.confirmation) {
            EXPECT_EQ(runner->requests[1].executablePath, QStringLiteral("/usr/bin/defaults"));
            EXPECT_EQ(runner->requests[1].arguments,
                      (QStringList{u"read"_s, u"com.apple.WindowManager"_s, u"GloballyEnabled"_s}));
        }
    }
}

// Focus reports `unavailable` with the same fixed message for enable and disable, whether or not a
// stop was requested, and never launches a process.
TEST_F(BuiltInActionTest, FocusIsUnavailableEvenWhenCancelled)
{
    std::stop_source cancelled;
    cancelled.request_stop();
    UnavailableBuiltInAction focus(BuiltInActionType::focus);
    EXPECT_EQ(focus.actionType(), BuiltInActionType::focus);
    for (TernaryAction selection : {TernaryAction::enable, TernaryAction::disable}) {
        for (std::stop_token token : {std::stop_token(), cancelled.get_token()}) {
            const ActionResult result = execute(focus, selection, token);
            EXPECT_EQ(result.status, ActionStatus::unavailable);
            EXPECT_EQ(result.actionName, QStringLiteral("Focus"));
            EXPECT_EQ(result.actionID, QStringLiteral("focus"));
            EXPECT_EQ(result.userMessage,
                      QStringLiteral("Focus is deferred for V1 until the write path and permission model are validated."));
            expectWithoutOutputDatedNow(result);
        }
    }
}

// The factory must return one executor per BuiltInActionType, in the order allBuiltInActionTypes
// gives, each built on the runner it was passed.
TEST_F(BuiltInActionTest, DefaultExecutorsComeInRunOrderSharingTheRunner)
{
    const auto executors = defaultBuiltInExecutors(runner, HostToolPaths::macOS());
    QList<BuiltInActionType> types;
    for (const auto& executor : executors) {
        types.append(executor->actionType());
    }
    ASSERT_EQ(types, allBuiltInActionTypes());
    runner->results = {FakeProcessRunner::exited(0), FakeProcessRunner::exited(0, QStringLiteral("false"))};
    // Two requests on the test's own runner show that the first executor uses the shared runner
    // rather than one of its own.
    EXPECT_EQ(execute(*executors[0], TernaryAction::enable).status, ActionStatus::success);
    EXPECT_EQ(runner->requests.size(), 2u);
}

// What the onboarding demo runs to put a value back is what the behaviour's own executor runs to
// set it, for every behaviour that can be written.
TEST_F(BuiltInActionTest, TheWriteScriptIsTheScriptTheExecutorRuns)
{
    // Ties BuiltInBehaviours::writeScript to what each executor sends as its first osascript
    // argument, for both selections.
    const auto executors = defaultBuiltInExecutors(runner, HostToolPaths::macOS());
    for (const auto& executor : executors) {
        const BuiltInBehaviour& behaviour = BuiltInBehaviours::of(executor->actionType());
        for (TernaryAction selection : {TernaryAction::enable, TernaryAction::disable}) {
            SCOPED_TRACE(rawValue(behaviour.type).toStdString() + " " + rawValue(selection).toStdString());
            // The runner is reused across iterations, so requests are cleared and two successful
            // runs are queued. The verification outcome is ignored because only the first request
            // matters here.
            runner->requests.clear();
            runner->results = {FakeProcessRunner::exited(0), FakeProcessRunner::exited(0)};
            execute(*executor, selection);
            // Behaviours without a write path launch nothing, and their writeScript yields an
            // empty string.
            if (!behaviour.isAvailable()) {
                EXPECT_TRUE(runner->requests.empty());
                EXPECT_EQ(behaviour.writeScript(true), QString());
                continue;
            }
            // systemValue is defined for enable and disable, so dereferencing it here is valid for
            // both selections in the loop.
            ASSERT_FALSE(runner->requests.empty());
            EXPECT_EQ(runner->requests.front().arguments,
                      QStringList({QStringLiteral("-e"), behaviour.writeScript(*behaviour.systemValue(selection))}));
        }
    }
}

// The AppleScript parser takes only a trimmed, case-insensitive "true" or "false". "yes", "1",
// empty text and text holding two words give no value.
TEST(AppleScriptOutputTest, ParsesBooleans)
{
    const QList<std::pair<QString, std::optional<bool>>> appleScript = {
        {u"true"_s, true}, {u" FALSE\n"_s, false}, {u"True\n"_s, true}, {u"yes"_s, std::nullopt}, {u"1"_s, std::nullopt}, {u""_s, std::nullopt},
        {u"true false"_s, std::nullopt},
    };
    for (const auto& [text, value] : appleScript) {
        EXPECT_EQ(parseAppleScriptBooleanOutput(text), value) << text.toStdString();
    }
    // The Stage Manager parser also takes 1/0 and yes/no, but not "2", "enabled" or empty text.
    const QList<std::pair<QString, std::optional<bool>>> stageManager = {
        {u"1"_s, true}, {u"true"_s, true}, {u" YES\n"_s, true}, {u"0"_s, false}, {u"False"_s, false}, {u"no"_s, false},
        {u""_s, std::nullopt}, {u"2"_s, std::nullopt}, {u"enabled"_s, std::nullopt},
    };
    for (const auto& [text, value] : stageManager) {
        EXPECT_EQ(parseStageManagerOutput(text), value) << text.toStdString();
    }
}

TEST(AppleScriptOutputTest, PermissionWordsAndStatus)
{
    // Any of these words or phrases, in any letter case and in either spelling of "authorized",
    // marks output as a permission problem.
    for (const char* text : {"Not Authorized", "NOT AUTHORISED", "not permitted", "Permission", "privacy", "AUTOMATION",
                             "Apple Events"}) {
        EXPECT_TRUE(isPermissionDeniedOutput(QString::fromUtf8(text))) << text;
    }
    // Phrases match only with a space between the words, so a line feed or tab between them does
    // not count.
    for (const char* text : {"", "syntax error", "apple\nevents", "not\tauthorized"}) {
        EXPECT_FALSE(isPermissionDeniedOutput(QString::fromUtf8(text))) << text;
    }
    // Exit code 0 is success even when standard error mentions permission; exit 1 with "not" and
    // "permitted" in separate streams is a plain failure.
    EXPECT_EQ(appleScriptActionStatus(FakeProcessRunner::exited(0, {}, QStringLiteral("permission"))), ActionStatus::success);
    EXPECT_EQ(appleScriptActionStatus(FakeProcessRunner::exited(1, QStringLiteral("not"), QStringLiteral("permitted"))),
              ActionStatus::failed);
    // Empty pieces are dropped before joining, and joining only empty pieces yields an empty
    // string.
    EXPECT_EQ(joinedNonEmpty({QString(), QStringLiteral("a"), QString(), QStringLiteral("b")}, QStringLiteral("\n")),
              QStringLiteral("a\nb"));
    EXPECT_EQ(joinedNonEmpty({QString(), QString()}, QStringLiteral("\n")), QString());
}

} // namespace
} // namespace varnulo
