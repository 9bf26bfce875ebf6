#include "Automation/CustomActionKind.h"
#include "Automation/CustomActionPreviewRunner.h"
#include "Automation/CustomActionProcess.h"
#include "Automation/DefaultCustomExecutors.h"
#include "Automation/DefaultProcessEnvironment.h"
#include "Automation/ProcessCustomAction.h"
#include "Automation/ProcessRunner.h"
#include "Fakes/FakeProcessRunner.h"
#include "Fakes/RecordingDiagnosticsLogger.h"
#include "Platform/Tools/HostToolPaths.h"
#include "Platform/Tools/StandInSandbox.h"
#include "Platform/Tools/UserHomeFolder.h"
#include "Support/UuidText.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

using namespace std::chrono_literals;
using test::FakeProcessRunner;
using Reason = ProcessTerminationReason;

// Every action is named "Deploy", which is why the expected messages and VARNULO_ACTION_NAME read
// "Deploy". A fresh random id per call lets result.actionID be checked against that action's own
// id.
CustomActionConfiguration makeAction(CustomActionType type, QString command = QStringLiteral("echo hi"))
{
    CustomActionConfiguration action;
    action.id = QUuid::createUuid();
    action.name = QStringLiteral("Deploy");
    action.isEnabled = true;
    action.type = type;
    action.command = std::move(command);
    return action;
}

// Passing false leaves spaceUUID unset. Tests use this to show that VARNULO_SPACE_UUID is then
// left out of the environment entirely rather than set to an empty string.
ActionExecutionContext makeContext(bool withSpace = true)
{
    ActionExecutionContext context;
    context.ruleRunID = QUuid::createUuid();
    context.desktopConfigurationID = DesktopConfigurationID::generate();
    if (withSpace) {
        context.spaceUUID = SpaceUUID{QStringLiteral("space-Uuid-1")};
    }
    context.desktopName = QStringLiteral("Work desk");
    context.triggeredAt = QDateTime::currentDateTimeUtc();
    return context;
}

// No live process has this ID (a zombie waiting for another parent counts as gone).
bool processIsGone(pid_t pid)
{
    // This reads the Linux proc file system. A pid with no stat file counts as gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray text = stat.readAll();
    // The state letter follows the command name, and the name may itself contain ')', so the last
    // ')' is the one searched for. For "123 (sleep) Z ..." the close is at index 10, and mid(12,
    // 1) yields "Z".
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}

// Each entry gets its own id, so two entries with the same key stay separate entries and the
// duplicate rule can be tested.
CustomActionEnvironmentVariable variable(QString key, QString value)
{
    return {QUuid::createUuid(), std::move(key), std::move(value)};
}

class CustomActionTest : public ::testing::Test {
protected:
    // Drives the executor's coroutine to completion. The default token never asks for a stop.
    ActionResult execute(CustomActionExecuting& executor, const CustomActionConfiguration& action,
                         const ActionExecutionContext& context, std::stop_token token = {})
    {
        return test::runTask(executor.execute(action, context, token));
    }

    // The executor and the test hold the same fake, so requests the executor sends are readable
    // here and results queued here are what the executor gets back.
    std::shared_ptr<FakeProcessRunner> runner = std::make_shared<FakeProcessRunner>();
    // The expected program paths in EachKindBuildsItsRequest are these tool paths.
    const ToolPaths paths = HostToolPaths::macOS();
    const TildeExpansion expandTilde = &UserHomeFolder::expandTilde;
};

// The expected programs are written out here rather than read from the kinds' table, so a wrong
// row shows; a kind without an expectation is named.
TEST_F(CustomActionTest, EachKindBuildsItsRequest)
{
    // Only the shell kind expects a process group. The real-run test
    // CancellingAShellCommandStopsItsWholeGroup relies on this when it stops the shell's
    // background job.
    const struct {
        CustomActionType type;
        QString program;
        QString flag;
        bool group;
    } expectations[] = {
        {CustomActionType::shellCommand, u"/bin/zsh"_s, u"-lc"_s, true},
        {CustomActionType::appleScript, u"/usr/bin/osascript"_s, u"-e"_s, false},
        {CustomActionType::shortcut, u"/usr/bin/shortcuts"_s, u"run"_s, false},
    };
    for (const CustomActionKind& kind : CustomActionKind::all()) {
        SCOPED_TRACE(kind.label.toStdString());
        // A kind with no row is reported by its label and skipped, so the remaining kinds are
        // still checked in the same run.
        const auto row = std::ranges::find_if(expectations, [&](const auto& each) { return each.type == kind.type; });
        if (row == std::end(expectations)) {
            ADD_FAILURE() << "no expected request for the kind " << kind.label.toStdString();
            continue;
        }
        // Cleared per kind so the size check of 1 counts only this kind's request.
        runner->requests.clear();
        const auto executor = std::make_shared<ProcessCustomAction>(kind.type, runner, paths, expandTilde);
        EXPECT_EQ(executor->customActionType(), row->type);
        // The padded command with a trailing newline is expected in the arguments unchanged, which
        // shows the command is passed on untrimmed.
        const CustomActionConfiguration action = makeAction(row->type, QStringLiteral("  spaced command \n"));
        const ActionExecutionContext context = makeContext();
        const ActionResult result = execute(*executor, action, context);
        ASSERT_EQ(runner->requests.size(), 1u);
        const ProcessRequest& request = runner->requests[0];
        EXPECT_EQ(request.executablePath, row->program);
        EXPECT_EQ(request.arguments, QStringList({row->flag, QStringLiteral("  spaced command \n")}));
        EXPECT_EQ(request.environment, customActionEnvironment(context, action));
        EXPECT_EQ(request.workingDirectory, std::nullopt);
        // When the action gives no timeout and the fake has no queued result, the defaults are a
        // 30 s timeout and a 32768-byte output limit, and the run reads as success.
        EXPECT_EQ(request.timeout, 30.0);
        EXPECT_EQ(request.outputLimitBytes, 32768);
        EXPECT_EQ(request.useProcessGroup, row->group);
        EXPECT_EQ(result.status, ActionStatus::success);
        EXPECT_EQ(result.actionID, uuidText(action.id));
        EXPECT_EQ(result.actionName, QStringLiteral("Deploy"));
        EXPECT_EQ(result.actionType, ActionType::custom);
        EXPECT_EQ(result.userMessage, QStringLiteral("Deploy finished."));
    }
}

TEST_F(CustomActionTest, ActionTimeoutReplacesTheDefault)
{
    CustomActionConfiguration action = makeAction(CustomActionType::shellCommand);
    // The action's own 2.5 s replaces the 30 s default in the request.
    action.timeoutSeconds = 2.5;
    ProcessCustomAction executor(CustomActionType::shellCommand, runner, paths, expandTilde);
    execute(executor, action, makeContext());
    ASSERT_EQ(runner->requests.size(), 1u);
    EXPECT_EQ(runner->requests[0].timeout, 2.5);
}

TEST_F(CustomActionTest, EnvironmentStartsFromDefaultsThenVarnuloVariablesThenTheActionsOwn)
{
    const ActionExecutionContext context = makeContext();
    CustomActionConfiguration action = makeAction(CustomActionType::shellCommand);
    // The expected map starts from the default environment and adds the six VARNULO variables a
    // context with a space produces, with IS_PREVIEW "0" for a non-preview run.
    QMap<QString, QString> expected = defaultProcessEnvironment();
    expected.insert(u"VARNULO_DESKTOP_NAME"_s, u"Work desk"_s);
    expected.insert(u"VARNULO_DESKTOP_CONFIGURATION_ID"_s, uuidText(context.desktopConfigurationID.rawValue));
    expected.insert(u"VARNULO_RULE_RUN_ID"_s, uuidText(context.ruleRunID));
    expected.insert(u"VARNULO_IS_PREVIEW"_s, u"0"_s);
    expected.insert(u"VARNULO_ACTION_NAME"_s, u"Deploy"_s);
    expected.insert(u"VARNULO_SPACE_UUID"_s, u"space-Uuid-1"_s);
    EXPECT_EQ(customActionEnvironment(context, action), expected);

    // These entries cover each rule. A key of only blanks is dropped. A key is trimmed but its
    // value is kept with its spaces. The later DUP wins. The action's own entries override both a
    // VARNULO variable and PATH. An empty value still sets the key.
    action.environment = {variable(u" \t\n"_s, u"ignored"_s), variable(u"  NAME \n"_s, u" padded value "_s),
                          variable(u"DUP"_s, u"first"_s), variable(u"DUP"_s, u"second"_s), variable(u"VARNULO_IS_PREVIEW"_s, u"yes"_s),
                          variable(u"PATH"_s, u"/custom/bin"_s), variable(u"EMPTY"_s, u""_s)};
    // This preview context has no space, so VARNULO_SPACE_UUID should be absent. Only five VARNULO
    // variables remain, which gives the 2 + 5 + 3 count below.
    ActionExecutionContext preview = makeContext(false);
    preview.isPreview = true;
    const QMap<QString, QString> environment = customActionEnvironment(preview, action);
    EXPECT_EQ(environment.value(u"NAME"_s), QStringLiteral(" padded value "));
    EXPECT_EQ(environment.value(u"DUP"_s), QStringLiteral("second"));
    EXPECT_EQ(environment.value(u"VARNULO_IS_PREVIEW"_s), QStringLiteral("yes"));
    EXPECT_EQ(environment.value(u"PATH"_s), QStringLiteral("/custom/bin"));
    EXPECT_EQ(environment.value(u"LANG"_s), QStringLiteral("en_US.UTF-8"));
    EXPECT_TRUE(environment.contains(u"EMPTY"_s));
    EXPECT_FALSE(environment.contains(u"VARNULO_SPACE_UUID"_s)); // unset, not empty
    EXPECT_FALSE(environment.contains(QString()));
    EXPECT_FALSE(environment.contains(u" \t\n"_s));
    EXPECT_EQ(environment.size(), 2 + 5 + 3); // NAME, DUP and EMPTY are new; the rest replace

    // With the action's own variables cleared, the preview flag shows as "1". That confirms the
    // "yes" above came from the action's override.
    preview.isPreview = true;
    action.environment.clear();
    EXPECT_EQ(customActionEnvironment(preview, action).value(u"VARNULO_IS_PREVIEW"_s), QStringLiteral("1"));
}

TEST_F(CustomActionTest, WorkingDirectoryResolution)
{
    const QString home = QDir::homePath();
    // Absent, empty and blank inputs give no directory. Surrounding whitespace is trimmed. "~" and
    // "~/…" expand to the home folder, and "~user/…" to that user's home. An unknown user, a
    // relative path and a tilde that is not at the start are kept as written.
    const QList<std::pair<std::optional<QString>, std::optional<QString>>> table = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral(" \n\t "), std::nullopt},
        {QStringLiteral("  /tmp/work \n"), QStringLiteral("/tmp/work")},
        {QStringLiteral("~"), home},
        {QStringLiteral("~/projects"), home + QStringLiteral("/projects")},
        {QStringLiteral("~root/x"), QStringLiteral("/root/x")},
        {QStringLiteral("~no-such-user-varnulo/x"), QStringLiteral("~no-such-user-varnulo/x")},
        {QStringLiteral("relative/dir"), QStringLiteral("relative/dir")},
        {QStringLiteral("/a/~b"), QStringLiteral("/a/~b")},
    };
    for (const auto& [input, expected] : table) {
        CustomActionConfiguration action = makeAction(CustomActionType::shellCommand);
        action.workingDirectory = input;
        EXPECT_EQ(customActionWorkingDirectory(action, expandTilde), expected) << input.value_or(u"<none>"_s).toStdString();
    }
    // The resolved directory also reaches the request for the AppleScript kind, even though its
    // settings words (checked below) offer no working directory.
    CustomActionConfiguration action = makeAction(CustomActionType::appleScript);
    action.workingDirectory = QStringLiteral("~/w");
    ProcessCustomAction executor(CustomActionType::appleScript, runner, paths, expandTilde);
    execute(executor, action, makeContext());
    ASSERT_EQ(runner->requests.size(), 1u);
    EXPECT_EQ(runner->requests[0].workingDirectory, home + QStringLiteral("/w"));
}

TEST_F(CustomActionTest, ResultStatusAndMessages)
{
    // Each row pairs one process outcome with the status and message expected for a kind.
    // Cancellation wording differs by kind: AppleScript and Shortcut warn that work already handed
    // off may go on.
    const struct {
        CustomActionType type;
        ProcessResult run;
        ActionStatus status;
        QString message;
    } table[] = {
        {CustomActionType::shellCommand, FakeProcessRunner::exited(3),
         ActionStatus::failed, u"Deploy failed with exit code 3."_s},
        {CustomActionType::shellCommand,
         FakeProcessRunner::ended(Reason::exited, std::nullopt), ActionStatus::failed,
         u"Deploy failed with exit code unknown."_s},
        {CustomActionType::shellCommand,
         FakeProcessRunner::exited(1, {}, QStringLiteral("not authorized")), ActionStatus::failed,
         u"Deploy failed with exit code 1."_s},
        {CustomActionType::shellCommand,
         [] {
             // The exit code is 11 as in a plain exit, but with a signal name set the message
             // switches to signal wording. So the name, not the number, picks the wording.
             auto crashed = FakeProcessRunner::exited(11);
             crashed.endingSignalName = QStringLiteral("SIGSEGV");
             return crashed;
         }(),
         ActionStatus::failed, u"Deploy was ended by signal 11 (SIGSEGV)."_s},
        {CustomActionType::shellCommand,
         FakeProcessRunner::ended(Reason::cancelled, 15), ActionStatus::cancelled, u"Deploy was cancelled."_s},
        {CustomActionType::appleScript,
         FakeProcessRunner::ended(Reason::cancelled, 15), ActionStatus::cancelled,
         u"AppleScript cancellation was requested. Work already handed to macOS may continue outside Varnulo."_s},
        {CustomActionType::shortcut,
         FakeProcessRunner::ended(Reason::cancelled, 15), ActionStatus::cancelled,
         u"Shortcut cancellation was requested. Work already handed to Shortcuts may continue outside Varnulo."_s},
        {CustomActionType::shortcut,
         FakeProcessRunner::ended(Reason::timedOut, 15), ActionStatus::timedOut, u"Deploy timed out."_s},
        {CustomActionType::shellCommand,
         FakeProcessRunner::ended(Reason::launchFailed, std::nullopt, {}, QStringLiteral("no zsh")),
         ActionStatus::failed, u"Shell command could not be launched."_s},
        {CustomActionType::appleScript,
         FakeProcessRunner::ended(Reason::launchFailed), ActionStatus::failed, u"AppleScript could not be launched."_s},
        {CustomActionType::shortcut,
         FakeProcessRunner::ended(Reason::launchFailed), ActionStatus::failed, u"Shortcut could not be launched."_s},
        {CustomActionType::shellCommand,
         FakeProcessRunner::ended(Reason::terminationFailed), ActionStatus::terminationFailed,
         u"Deploy could not be stopped cleanly after cancellation."_s},
    };
    for (const auto& row : table) {
        // A new fake per row, so the row's single queued result is the one its run receives.
        runner = std::make_shared<FakeProcessRunner>();
        ProcessResult run = row.run;
        // Adding "out" makes the output pass-through check compare a non-empty string.
        run.standardOutput += QStringLiteral("out");
        // The times are set in the past so the check shows they are copied from the process result
        // and not stamped afresh.
        run.startedAt = QDateTime::currentDateTimeUtc().addSecs(-2);
        run.finishedAt = run.startedAt.addSecs(1);
        runner->results = {run};
        ProcessCustomAction executor(row.type, runner, paths, expandTilde);
        const ActionResult result = execute(executor, makeAction(row.type), makeContext());
        EXPECT_EQ(result.status, row.status) << row.message.toStdString();
        EXPECT_EQ(result.userMessage, row.message);
        EXPECT_EQ(result.standardOutput, run.standardOutput);
        EXPECT_EQ(result.standardError, run.standardError);
        EXPECT_EQ(result.exitCode, run.exitCode);
        EXPECT_EQ(result.startedAt, run.startedAt);
        EXPECT_EQ(result.finishedAt, run.finishedAt);
    }
}

TEST_F(CustomActionTest, CancelledBeforeStartRunsNothing)
{
    // The token is stopped before any executor sees it.
    std::stop_source cancelled;
    cancelled.request_stop();
    // Every default executor must refuse up front, with the same "before it started" message and
    // no time spent between start and finish.
    for (const auto& executor : defaultCustomExecutors(runner, paths, expandTilde)) {
        const ActionResult result =
            execute(*executor, makeAction(executor->customActionType()), makeContext(), cancelled.get_token());
        EXPECT_EQ(result.status, ActionStatus::cancelled);
        EXPECT_EQ(result.userMessage, QStringLiteral("Deploy was cancelled before it started."));
        EXPECT_EQ(result.startedAt, result.finishedAt);
        EXPECT_EQ(result.standardOutput, QString());
        EXPECT_EQ(result.exitCode, std::nullopt);
    }
    // No executor sent any request to the runner.
    EXPECT_TRUE(runner->requests.empty());
}

TEST_F(CustomActionTest, EnvironmentThatCannotReachTheChildFailsWithoutRunning)
{
    // A name containing "=" or NUL, or a value containing NUL, cannot reach a child environment,
    // so the run is refused. The key " =X " shows it is trimmed before the message quotes it, and
    // a NUL is written as \0 in the message.
    const struct {
        QString key;
        QString value;
        QString message;
    } table[] = {
        {u"A=B"_s, u"1"_s, u"Deploy was not run: the environment variable name \u201CA=B\u201D contains \u201C=\u201D."_s},
        {u" =X "_s, u"1"_s, u"Deploy was not run: the environment variable name \u201C=X\u201D contains \u201C=\u201D."_s},
        {QStringLiteral("NUL") + QChar(u'\0'), u"1"_s,
         u"Deploy was not run: the environment variable name \u201CNUL\\0\u201D contains a NUL character."_s},
        {u"TOKEN"_s, QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"),
         u"Deploy was not run: the value of the environment variable \u201CTOKEN\u201D contains a NUL character."_s},
    };
    for (const auto& row : table) {
        CustomActionConfiguration action = makeAction(CustomActionType::shellCommand);
        action.environment = {variable(row.key, row.value)};
        ProcessCustomAction executor(CustomActionType::shellCommand, runner, paths, expandTilde);
        const ActionResult result = execute(executor, action, makeContext());
        EXPECT_EQ(result.status, ActionStatus::failed);
        EXPECT_EQ(result.userMessage, row.message);
        EXPECT_EQ(result.exitCode, std::nullopt);
    }
    EXPECT_TRUE(runner->requests.empty());
}

TEST_F(CustomActionTest, UnavailableResult)
{
    // With no executor involved, the result still carries the action's id and type, and the same
    // time as both start and finish.
    const CustomActionConfiguration action = makeAction(CustomActionType::shortcut);
    const ActionResult result = unavailableCustomActionResult(action);
    EXPECT_EQ(result.status, ActionStatus::unavailable);
    EXPECT_EQ(result.actionID, uuidText(action.id));
    EXPECT_EQ(result.actionType, ActionType::custom);
    EXPECT_EQ(result.userMessage, QStringLiteral("No runner is available for this custom action type."));
    EXPECT_EQ(result.startedAt, result.finishedAt);
}

TEST_F(CustomActionTest, DefaultExecutorsCoverEachKindOnce)
{
    // The executors must come in the same order as the kinds table, with one per kind, because the
    // two lists are compared as whole sequences.
    const auto executors = defaultCustomExecutors(runner, paths, expandTilde);
    QList<CustomActionType> executorTypes;
    for (const auto& executor : executors) {
        executorTypes.append(executor->customActionType());
    }
    QList<CustomActionType> kindTypes;
    for (const CustomActionKind& kind : CustomActionKind::all()) {
        kindTypes.append(kind.type);
    }
    EXPECT_EQ(executorTypes, kindTypes);
}

// Each case of the enumeration has one row, and the row has every word the settings window shows:
// a kind added without its row, or a row whose words were left out, is named here by its case.
TEST(CustomActionKindTable, EveryCaseHasOneRowWithItsSettingsWords)
{
    // QMetaEnum walks every declared case of CustomActionType, so a new case is covered here
    // without editing the test.
    const QMetaEnum cases = QMetaEnum::fromType<CustomActionType>();
    QStringList menuTitles;
    QStringList pickerLabels;
    for (int index = 0; index < cases.keyCount(); ++index) {
        const auto type = static_cast<CustomActionType>(cases.value(index));
        SCOPED_TRACE(cases.key(index));
        const QList<CustomActionKind>& kinds = CustomActionKind::all();
        // A case with zero rows, or with two, fails here. ASSERT stops this case before
        // CustomActionKind::of is asked for its row.
        ASSERT_EQ(std::count_if(kinds.cbegin(), kinds.cend(), [type](const CustomActionKind& kind) { return kind.type == type; }),
                  1)
            << "every case of CustomActionType has exactly one row in CustomActionKind::all()";
        const CustomActionKind::SettingsText& words = CustomActionKind::of(type).settings;
        const std::pair<const char*, QString> texts[] = {
            {"menuTitle", words.menuTitle},       {"pickerLabel", words.pickerLabel},
            {"symbol", words.symbol},             {"commandLabel", words.commandLabel},
            {"emptySummary", words.emptySummary}, {"defaultName", words.defaultName},
            {"defaultCommand", words.defaultCommand},
        };
        for (const auto& [field, text] : texts) {
            EXPECT_FALSE(text.trimmed().isEmpty()) << field << " is missing";
        }
        // A non-empty command must produce a summary that is different from the empty one.
        EXPECT_NE(words.summary(u"x"_s), words.emptySummary) << "a command is told from no command";
        // Two options of the same words could not be told apart.
        EXPECT_FALSE(menuTitles.contains(words.menuTitle)) << words.menuTitle.toStdString();
        EXPECT_FALSE(pickerLabels.contains(words.pickerLabel)) << words.pickerLabel.toStdString();
        menuTitles.append(words.menuTitle);
        pickerLabels.append(words.pickerLabel);
    }
    // This is the reverse check: a row whose type has no raw value would be a row for no case.
    for (const CustomActionKind& kind : CustomActionKind::all()) {
        EXPECT_FALSE(rawValue(kind.type).isEmpty()) << "a row for no case: " << static_cast<int>(kind.type);
    }
}

// The words the settings window shows for each kind, and the editor's rules for it.
TEST(CustomActionKindTable, EachKindHasTheWindowsWords)
{
    // The summary column shows each kind's rule for "say  hi ". Shell shows the command as typed,
    // double space included. AppleScript shows fixed text. Shortcut prefixes the name.
    const struct {
        CustomActionType type;
        QString menuTitle;
        QString pickerLabel;
        QString symbol;
        QString commandLabel;
        QString emptySummary;
        // The summary of the command "say  hi ".
        QString summary;
        bool choosingReplacesCommand;
        bool offersWorkingDirectory;
        bool oneLineCommand;
    } table[] = {
        {CustomActionType::shellCommand, u"Shell Command"_s, u"Shell"_s, u"terminal"_s, u"Command"_s,
         u"Runs a command when this Space becomes active."_s, u"say  hi "_s, false, true, false},
        {CustomActionType::appleScript, u"AppleScript"_s, u"AppleScript"_s, u"scroll"_s, u"Script"_s,
         u"Runs AppleScript when this Space becomes active."_s, u"AppleScript automation"_s, false, false, false},
        {CustomActionType::shortcut, u"Shortcut"_s, u"Shortcut"_s, u"square.stack.3d.up"_s, u"Shortcut name"_s,
         u"Runs a Shortcut when this Space becomes active."_s, u"Shortcut: say  hi "_s, true, false, true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(rawValue(row.type).toStdString());
        const CustomActionKind::SettingsText& words = CustomActionKind::of(row.type).settings;
        EXPECT_EQ(words.menuTitle, row.menuTitle);
        EXPECT_EQ(words.pickerLabel, row.pickerLabel);
        EXPECT_EQ(words.symbol, row.symbol);
        EXPECT_EQ(words.commandLabel, row.commandLabel);
        EXPECT_EQ(words.summary(QString()), row.emptySummary);
        EXPECT_EQ(words.summary(u"say  hi "_s), row.summary);
        EXPECT_EQ(words.choosingReplacesCommand, row.choosingReplacesCommand);
        EXPECT_EQ(words.offersWorkingDirectory, row.offersWorkingDirectory);
        EXPECT_EQ(words.oneLineCommand, row.oneLineCommand);
    }
    // Only no characters at all is an empty command: a blank is shown as the command it is.
    EXPECT_EQ(CustomActionKind::of(CustomActionType::shellCommand).settings.summary(u" "_s), u" "_s);
}

class CustomActionPreviewTest : public CustomActionTest {
protected:
    // This desktop has a space and a name, which the preview should turn into VARNULO_SPACE_UUID
    // and VARNULO_DESKTOP_NAME.
    DesktopConfiguration desktop()
    {
        DesktopConfiguration desktop;
        desktop.id = DesktopConfigurationID::generate();
        desktop.spaceUUID = SpaceUUID{QStringLiteral("SPACE-7")};
        desktop.name = QStringLiteral("Studio");
        return desktop;
    }

    // Shared with the preview runner, so every event it logs can be read back here.
    std::shared_ptr<test::RecordingDiagnosticsLogger> logger = std::make_shared<test::RecordingDiagnosticsLogger>();
};

TEST_F(CustomActionPreviewTest, RunsEvenDisabledOrAfterFailureActionsAndLogsTheOutcome)
{
    CustomActionPreviewRunner preview(defaultCustomExecutors(runner, paths, expandTilde), logger);
    const DesktopConfiguration studio = desktop();
    CustomActionConfiguration action = makeAction(CustomActionType::shellCommand);
    // Disabled and limited to running after a failure, yet the preview is still expected to run
    // it.
    action.isEnabled = false;
    action.runCondition = CustomActionRunCondition::afterFailure;
    // The output is only whitespace, and the logged stdoutSnippet is expected to be present but
    // empty.
    runner->results = {FakeProcessRunner::exited(0, QStringLiteral(" \n "))};
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const ActionResult result = test::runTask(preview.runPreview(studio, action));
    EXPECT_EQ(result.status, ActionStatus::success);
    ASSERT_EQ(runner->requests.size(), 1u);
    const QMap<QString, QString>& environment = runner->requests[0].environment;
    EXPECT_EQ(environment.value(u"VARNULO_IS_PREVIEW"_s), QStringLiteral("1"));
    EXPECT_EQ(environment.value(u"VARNULO_SPACE_UUID"_s), QStringLiteral("SPACE-7"));
    EXPECT_EQ(environment.value(u"VARNULO_DESKTOP_NAME"_s), QStringLiteral("Studio"));
    EXPECT_EQ(environment.value(u"VARNULO_DESKTOP_CONFIGURATION_ID"_s), uuidText(studio.id.rawValue));
    // With no rule run behind a preview, a new random UUID is expected as the rule run id.
    EXPECT_EQ(QUuid::fromString(environment.value(u"VARNULO_RULE_RUN_ID"_s)).version(), QUuid::Random);

    const QList<DiagnosticEvent> events = logger->events();
    ASSERT_EQ(events.size(), 1);
    const DiagnosticEvent& event = events[0];
    EXPECT_EQ(event.level, DiagnosticLevel::info);
    EXPECT_EQ(event.category, DiagnosticCategory::action);
    EXPECT_EQ(event.message, QStringLiteral("Custom action preview finished with status success."));
    EXPECT_GE(event.timestamp, before);
    EXPECT_EQ(event.context.value(u"desktopConfigurationID"_s), uuidText(studio.id.rawValue));
    EXPECT_EQ(event.context.value(u"desktopName"_s), QStringLiteral("Studio"));
    EXPECT_EQ(event.context.value(u"isPreview"_s), QStringLiteral("true"));
    EXPECT_EQ(event.context.value(u"actionStatus"_s), QStringLiteral("success"));
    ASSERT_TRUE(event.context.contains(u"stdoutSnippet"_s));
    EXPECT_EQ(event.context.value(u"stdoutSnippet"_s), QString());
    // The logged context must equal what previewResultDiagnosticsContext builds from the same
    // desktop and result.
    EXPECT_EQ(event.context, CustomActionPreviewRunner::previewResultDiagnosticsContext(studio, result));
}

TEST_F(CustomActionPreviewTest, DesktopWithoutSpaceAndFailuresLogAsErrors)
{
    CustomActionPreviewRunner preview(defaultCustomExecutors(runner, paths, expandTilde), logger);
    DesktopConfiguration studio = desktop();
    // A desktop without a space: the request's environment must then lack VARNULO_SPACE_UUID.
    studio.spaceUUID = std::nullopt;
    runner->results = {FakeProcessRunner::exited(2)};
    const ActionResult result = test::runTask(preview.runPreview(studio, makeAction(CustomActionType::appleScript)));
    EXPECT_EQ(result.status, ActionStatus::failed);
    ASSERT_EQ(runner->requests.size(), 1u);
    EXPECT_FALSE(runner->requests[0].environment.contains(u"VARNULO_SPACE_UUID"_s));
    ASSERT_EQ(logger->events().size(), 1);
    EXPECT_EQ(logger->events()[0].level, DiagnosticLevel::error);
    EXPECT_EQ(logger->events()[0].message, QStringLiteral("Custom action preview finished with status failed."));
    // A failed preview logs at error level and records the exit code as text.
    EXPECT_EQ(logger->events()[0].context.value(u"exitCode"_s), QStringLiteral("2"));
}

TEST_F(CustomActionPreviewTest, MissingExecutorGivesUnavailable)
{
    // Only a shell executor is given, so a Shortcut action finds none.
    CustomActionPreviewRunner preview(QList<std::shared_ptr<CustomActionExecuting>>{std::make_shared<ProcessCustomAction>(CustomActionType::shellCommand, runner, paths, expandTilde)},
                                      logger);
    const ActionResult result = test::runTask(preview.runPreview(desktop(), makeAction(CustomActionType::shortcut)));
    // The result is unavailable, nothing reaches the runner, and the outcome is still logged once
    // at error level.
    EXPECT_EQ(result.status, ActionStatus::unavailable);
    EXPECT_TRUE(runner->requests.empty());
    ASSERT_EQ(logger->events().size(), 1);
    EXPECT_EQ(logger->events()[0].message, QStringLiteral("Custom action preview finished with status unavailable."));
    EXPECT_EQ(logger->events()[0].level, DiagnosticLevel::error);
}

// The same executors over the real process runner and zsh.
class CustomActionRealRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP inside SetUp skips the test body, so a machine without zsh reports skipped
        // rather than failed.
        ASSERT_TRUE(sandbox.isValid());
        if (!QFileInfo::exists(QStringLiteral("/bin/zsh"))) {
            GTEST_SKIP() << "zsh is not installed";
        }
    }

    ActionResult run(CustomActionExecuting& executor, const CustomActionConfiguration& action,
                     std::stop_token token = {})
    {
        return test::runTask(executor.execute(action, makeContext(), token));
    }

    test::StandInSandbox sandbox;
    std::shared_ptr<ProcessRunner> runner = std::make_shared<ProcessRunner>();
    const TildeExpansion expandTilde = &UserHomeFolder::expandTilde;
};

TEST_F(CustomActionRealRunTest, ShellCommandEndedBySignalSaysSoAndKeepsTheNumber)
{
    // Both commands end with the number 11, one by the shell killing itself with SIGSEGV and one
    // by a plain exit. The messages must tell them apart while exitCode stays 11 for both.
    const struct {
        const char* command;
        const char* message;
    } cases[] = {
        {"kill -SEGV $$", "Deploy was ended by signal 11 (SIGSEGV)."},
        {"exit 11", "Deploy failed with exit code 11."},
    };
    for (const auto& entry : cases) {
        ProcessCustomAction executor(CustomActionType::shellCommand, runner, sandbox.paths(), expandTilde);
        const ActionResult result = run(executor, makeAction(CustomActionType::shellCommand, QString::fromLatin1(entry.command)));
        EXPECT_EQ(result.status, ActionStatus::failed) << entry.command;
        EXPECT_EQ(result.exitCode, 11) << entry.command;
        EXPECT_EQ(result.userMessage, QString::fromLatin1(entry.message)) << entry.command;
    }
}

TEST_F(CustomActionRealRunTest, ShellCommandSeesOnlyItsEnvironmentInItsDirectory)
{
    QTemporaryDir directory;
    // ${HOME-unset} prints "unset" only when HOME is absent. The exit 3 makes the run fail, so the
    // output is checked alongside a failed status.
    CustomActionConfiguration action = makeAction(CustomActionType::shellCommand,
                                                  QStringLiteral("print -r -- \"$VARNULO_ACTION_NAME|$MY_VAR|$PWD|${HOME-unset}\"; exit 3"));
    // The padded key should arrive as MY_VAR, with its value's spaces kept.
    action.environment = {variable(u" MY_VAR "_s, u"value with spaces"_s)};
    action.workingDirectory = directory.path();
    ProcessCustomAction executor(CustomActionType::shellCommand, runner, sandbox.paths(), expandTilde);
    const ActionResult result = run(executor, action);
    EXPECT_EQ(result.status, ActionStatus::failed);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.userMessage, QStringLiteral("Deploy failed with exit code 3."));
    // zsh sets HOME from the password database only when it is missing for a login shell; it
    // must not be the application's own variable otherwise, so only check the rest.
    EXPECT_TRUE(result.standardOutput.startsWith(QStringLiteral("Deploy|value with spaces|") + directory.path() + u"|"_s))
        << result.standardOutput.toStdString();
}

TEST_F(CustomActionRealRunTest, CancellingAShellCommandStopsItsWholeGroup)
{
    // Cancel only once the shell has started its background job and printed its ID.
    QTemporaryDir markers;
    ASSERT_TRUE(markers.isValid());
    // The shell creates this file only after printing the background job's pid, so cancelling once
    // it exists guarantees the pid is in stdout.
    const QString started = markers.filePath(QStringLiteral("started"));
    std::stop_source source;
    QTimer poll;
    // The poll fires from the event loop that drives the task, checking every 5 ms, and stops
    // itself on the first sighting.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (QFile::exists(started)) {
            poll.stop();
            source.request_stop();
        }
    });
    poll.start(5);
    ProcessCustomAction executor(CustomActionType::shellCommand, runner, sandbox.paths(), expandTilde);
    QElapsedTimer timer;
    timer.start();
    const ActionResult result = run(
        executor,
        makeAction(CustomActionType::shellCommand, QStringLiteral("sleep 30 & echo $!; : > '%1'; wait").arg(started)),
        source.get_token());
    EXPECT_EQ(result.status, ActionStatus::cancelled);
    EXPECT_EQ(result.userMessage, QStringLiteral("Deploy was cancelled."));
    EXPECT_LT(timer.elapsed(), 15000); // far below the job's 30 s
    // The first line the shell printed is $!, the pid of the background sleep.
    const pid_t background = result.standardOutput.trimmed().toInt();
    ASSERT_GT(background, 0);
    // SIGTERM went to the whole group, so the background job is gone as well.
    const bool gone = test::waitUntil([&] { return processIsGone(background); }, 10s);
    EXPECT_TRUE(gone);
    // If the job outlived the cancel, it is killed so the test leaves no stray sleep behind.
    if (!gone) {
        ::kill(background, SIGKILL);
    }
}

TEST_F(CustomActionRealRunTest, AppleScriptCancelledWhileRunning)
{
    // The stand-in answers at once, so cancel a slow one by pointing the table at a sleeper.
    sandbox.addShortcut(QStringLiteral("slow-osascript"), "#!/bin/sh\nexec sleep \"$2\"\n");
    ToolPaths paths = sandbox.paths();
    paths.osascript = sandbox.shortcutsFolder() + QStringLiteral("/slow-osascript");
    std::stop_source source;
    QTimer::singleShot(200ms, [&] { source.request_stop(); });
    ProcessCustomAction executor(CustomActionType::appleScript, runner, paths, expandTilde);
    const ActionResult result =
        run(executor, makeAction(CustomActionType::appleScript, QStringLiteral("5")), source.get_token());
    EXPECT_EQ(result.status, ActionStatus::cancelled);
    EXPECT_EQ(result.userMessage,
              QStringLiteral("AppleScript cancellation was requested. Work already handed to macOS may continue outside Varnulo."));
}

TEST_F(CustomActionRealRunTest, ShortcutRunsThroughTheStandIn)
{
    sandbox.addShortcut(QStringLiteral("Say Hi"), "#!/bin/sh\necho \"hi from $VARNULO_ACTION_NAME\"\n");
    ProcessCustomAction executor(CustomActionType::shortcut, runner, sandbox.paths(), expandTilde);
    ActionResult result = run(executor, makeAction(CustomActionType::shortcut, QStringLiteral("Say Hi")));
    EXPECT_EQ(result.status, ActionStatus::success) << result.standardError.toStdString();
    EXPECT_EQ(result.standardOutput, QStringLiteral("hi from Deploy\n"));

    result = run(executor, makeAction(CustomActionType::shortcut, QStringLiteral("Missing")));
    EXPECT_EQ(result.status, ActionStatus::failed);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("Missing")));

    ToolPaths paths = sandbox.paths();
    // With the tool path pointing at nothing, the launch itself fails. The message says so, and
    // the error output is still filled.
    paths.shortcuts = sandbox.directory() + QStringLiteral("/no-such-shortcuts");
    ProcessCustomAction missingTool(CustomActionType::shortcut, runner, paths, expandTilde);
    result = run(missingTool, makeAction(CustomActionType::shortcut, QStringLiteral("Say Hi")));
    EXPECT_EQ(result.status, ActionStatus::failed);
    EXPECT_EQ(result.userMessage, QStringLiteral("Shortcut could not be launched."));
    EXPECT_FALSE(result.standardError.isEmpty());
}

} // namespace
} // namespace varnulo
