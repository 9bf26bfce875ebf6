#include "Automation/DefaultBuiltInExecutors.h"
#include "Automation/DefaultProcessEnvironment.h"
#include "Automation/ProcessCustomAction.h"
#include "Automation/ProcessRunner.h"
#include "Automation/StageManagerDefaultsRead.h"
#include "Platform/Tools/SimulatedPreferencesStore.h"
#include "Platform/Tools/StandInSandbox.h"
#include "Platform/Tools/UserHomeFolder.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

// The built-in behaviours through the real process runner and the stand-in programs, against
// a private simulated preferences store.
class StandInEndToEndTest : public ::testing::Test {
protected:
    // An invalid sandbox stops the test here, before any executor or tool is started against paths
    // that may not exist.
    void SetUp() override { ASSERT_TRUE(sandbox.isValid()); }

    // Runs the first executor whose actionType matches, to completion, with an empty context. If
    // none matches, it records a non-fatal failure and returns a default ActionResult, so the
    // caller's checks fail instead of the test crashing.
    ActionResult apply(BuiltInActionType type, TernaryAction selection)
    {
        for (const auto& executor : executors) {
            if (executor->actionType() == type) {
                return test::runTask(executor->execute(selection, ActionExecutionContext{}, {}));
            }
        }
        ADD_FAILURE() << "no executor";
        return {};
    }

    ProcessResult runTool(const QString& program, const QStringList& arguments)
    {
        ProcessRequest request;
        request.executablePath = program;
        request.arguments = arguments;
        request.environment = defaultProcessEnvironment();
        request.timeout = 20.0;
        request.outputLimitBytes = 16384;
        return test::runTask(runner->run(request, {}));
    }

    QString osascript(const QString& script)
    {
        const ProcessResult result = runTool(sandbox.paths().osascript, {QStringLiteral("-e"), script});
        // A non-zero exit is reported with the tool's stderr, but the output is still returned so
        // the caller's comparison also runs.
        EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        return result.standardOutput;
    }

    test::StandInSandbox sandbox;
    std::shared_ptr<ProcessRunner> runner = std::make_shared<ProcessRunner>();
    // Members are built in declaration order, so the sandbox exists before its paths are handed to
    // the executors. Every apply call therefore writes into this test's own store.
    QList<std::shared_ptr<BuiltInActionExecuting>> executors = defaultBuiltInExecutors(runner, sandbox.paths());
};

// The first three steps switch each behaviour on, and the last three switch it back. Each step
// checks the executor's read-back and then a separate osascript query of the same setting.
TEST_F(StandInEndToEndTest, SetsAndReadsBackTheSystemEventsBehaviours)
{
    const struct {
        BuiltInActionType type;
        TernaryAction selection;
        QString message;
        QString getScript;
        QString readBack;
    } steps[] = {
        {BuiltInActionType::dockVisibility, TernaryAction::disable, u"Dock is hidden automatically."_s,
         u"tell application \"System Events\" to tell dock preferences to get autohide"_s, u"true\n"_s},
        {BuiltInActionType::menuBarVisibility, TernaryAction::disable, u"Menu bar is hidden automatically."_s,
         u"tell application \"System Events\" to tell dock preferences to get autohide menu bar"_s, u"true\n"_s},
        {BuiltInActionType::darkMode, TernaryAction::enable, u"Dark Mode is enabled."_s,
         u"tell application \"System Events\" to tell appearance preferences to get dark mode"_s, u"true\n"_s},
        {BuiltInActionType::dockVisibility, TernaryAction::enable, u"Dock is visible."_s,
         u"tell application \"System Events\" to tell dock preferences to get autohide"_s, u"false\n"_s},
        {BuiltInActionType::menuBarVisibility, TernaryAction::enable, u"Menu bar is visible."_s,
         u"tell application \"System Events\" to tell dock preferences to get autohide menu bar"_s, u"false\n"_s},
        {BuiltInActionType::darkMode, TernaryAction::disable, u"Dark Mode is disabled."_s,
         u"tell application \"System Events\" to tell appearance preferences to get dark mode"_s, u"false\n"_s},
    };
    for (const auto& step : steps) {
        const ActionResult result = apply(step.type, step.selection);
        EXPECT_EQ(result.status, ActionStatus::success) << result.standardError.toStdString();
        EXPECT_EQ(result.userMessage, step.message);
        EXPECT_EQ(result.standardOutput, step.readBack);
        EXPECT_EQ(osascript(step.getScript), step.readBack);
    }
    // Reopening the file shows how "off" is stored. Dock and menu bar autohide are kept as false,
    // while turning Dark Mode off leaves no AppleInterfaceStyle key at all.
    SimulatedPreferencesStore store(sandbox.preferencesFile());
    EXPECT_EQ(store.value(QStringLiteral("com.apple.dock"), QStringLiteral("autohide")), QJsonValue(false));
    EXPECT_EQ(store.value(QStringLiteral("NSGlobalDomain"), QStringLiteral("_HIHideMenuBar")), QJsonValue(false));
    EXPECT_EQ(store.value(QStringLiteral("NSGlobalDomain"), QStringLiteral("AppleInterfaceStyle")), std::nullopt);
}

TEST_F(StandInEndToEndTest, StageManagerThroughTheDefaultsStandIn)
{
    // Never written: turning it off writes nothing, and the empty read-back means off.
    ActionResult result = apply(BuiltInActionType::stageManager, TernaryAction::disable);
    EXPECT_EQ(result.status, ActionStatus::success) << result.standardError.toStdString();
    EXPECT_EQ(result.userMessage, QStringLiteral("Stage Manager is disabled."));
    // Since the first disable wrote nothing, defaults reports a missing key with exit 1 rather
    // than printing a value.
    ProcessResult read = runTool(sandbox.paths().defaults,
                                 {QStringLiteral("read"), QStringLiteral("com.apple.WindowManager"), QStringLiteral("GloballyEnabled")});
    EXPECT_EQ(read.exitCode, 1);
    EXPECT_TRUE(read.standardError.contains(QStringLiteral("does not exist")));

    result = apply(BuiltInActionType::stageManager, TernaryAction::enable);
    EXPECT_EQ(result.status, ActionStatus::success) << result.standardError.toStdString();
    EXPECT_EQ(result.userMessage, QStringLiteral("Stage Manager is enabled."));
    EXPECT_EQ(result.standardOutput, QStringLiteral("1\n"));

    result = apply(BuiltInActionType::stageManager, TernaryAction::disable);
    EXPECT_EQ(result.status, ActionStatus::success);
    EXPECT_EQ(result.userMessage, QStringLiteral("Stage Manager is disabled."));
    read = runTool(sandbox.paths().defaults,
                   {QStringLiteral("read"), QStringLiteral("com.apple.WindowManager"), QStringLiteral("GloballyEnabled")});
    // After an enable followed by a disable, the key exists and holds 0, so the read now succeeds.
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.standardOutput, QStringLiteral("0\n"));
}

// Only the defaults tool's own "does not exist" means off; a tool that cannot run or answer
// gives no value, and a Stage Manager change is then not reported as done.
TEST_F(StandInEndToEndTest, StageManagerReadBackTakesOnlyTheToolsOwnAnswer)
{
    enum class Tool { standIn, missing, notExecutable, hangs };
    const struct {
        const char* name;
        Tool tool;
        // Value written to the store before the read; nullopt means the key is left unwritten.
        std::optional<bool> stored;
        // Expected result of StageManagerDefaultsRead::value; nullopt means the read gave no
        // value.
        std::optional<bool> read;
        // Of turning Stage Manager off; none where the run would only wait for the osascript limit.
        std::optional<ActionStatus> disableStatus;
    } table[] = {
        {"value 1", Tool::standIn, true, true, ActionStatus::success},
        {"value 0", Tool::standIn, false, false, ActionStatus::success},
        {"key absent", Tool::standIn, std::nullopt, false, ActionStatus::success},
        {"tool missing", Tool::missing, true, std::nullopt, ActionStatus::verificationFailed},
        {"tool not executable", Tool::notExecutable, true, std::nullopt, ActionStatus::verificationFailed},
        {"tool times out", Tool::hangs, true, std::nullopt, std::nullopt},
    };
    const QString domain = QStringLiteral("com.apple.WindowManager");
    const QString key = QStringLiteral("GloballyEnabled");
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh sandbox, because rows delete or replace the defaults tool and seed
        // their own stored value.
        test::StandInSandbox rowSandbox;
        ASSERT_TRUE(rowSandbox.isValid());
        const QString defaultsPath = rowSandbox.paths().defaults;
        SimulatedPreferencesStore store(rowSandbox.preferencesFile());
        if (row.stored) {
            store.setValue(domain, key, *row.stored);
        }
        if (row.tool != Tool::standIn) {
            ASSERT_TRUE(QFile::remove(defaultsPath));
        }
        // Both kinds get a script that would sleep for 30 seconds. Only the hanging kind is given
        // owner execute permission, so the other cannot be started at all.
        if (row.tool == Tool::notExecutable || row.tool == Tool::hangs) {
            QFile file(defaultsPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\nexec sleep 30\n");
            file.close();
            if (row.tool == Tool::hangs) {
                ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            }
        }
        // The hanging tool gets a 1 second limit instead of the default, so the row ends quickly.
        // Its table entry has no disable status, so the executor is never run against it.
        const ProcessResult read = test::runTask(runner->run(StageManagerDefaultsRead::request(defaultsPath, row.tool == Tool::hangs ? 1.0 : StageManagerDefaultsRead::defaultTimeoutSeconds), {}));
        EXPECT_EQ(StageManagerDefaultsRead::value(read), row.read) << read.standardError.toStdString();

        if (row.disableStatus) {
            // Executors are rebuilt from this row's paths, so Stage Manager uses the row's tool
            // and store rather than the fixture's.
            const auto rowExecutors = defaultBuiltInExecutors(runner, rowSandbox.paths());
            const auto stageManager = std::find_if(rowExecutors.cbegin(), rowExecutors.cend(), [](const auto& executor) {
                return executor->actionType() == BuiltInActionType::stageManager;
            });
            ASSERT_NE(stageManager, rowExecutors.cend());
            const ActionResult result =
                test::runTask((*stageManager)->execute(TernaryAction::disable, ActionExecutionContext{}, {}));
            EXPECT_EQ(result.status, *row.disableStatus) << result.userMessage.value_or(QString()).toStdString();
            // A new store object rereads the file, so it sees what the executor's run wrote.
            const std::optional<QJsonValue> after = SimulatedPreferencesStore(rowSandbox.preferencesFile()).value(domain, key);
            // For success, "not true" accepts either a stored false or a missing key, matching the
            // "key absent" row. Failing rows started with true, so the value must still be true,
            // confirming the failure was not hiding a completed change.
            if (*row.disableStatus == ActionStatus::success) {
                EXPECT_NE(after, std::optional<QJsonValue>(QJsonValue(true))) << "off is what the preferences say";
            } else {
                EXPECT_EQ(after, std::optional<QJsonValue>(QJsonValue(true))) << "the setting really is still on";
            }
        }
    }
}

TEST_F(StandInEndToEndTest, UnknownScriptsFailLikeOsascript)
{
    ProcessCustomAction executor(CustomActionType::appleScript, runner, sandbox.paths(), &UserHomeFolder::expandTilde);
    CustomActionConfiguration action;
    action.id = QUuid::createUuid();
    action.name = QStringLiteral("Say");
    action.type = CustomActionType::appleScript;
    action.command = QStringLiteral("display dialog \"hello\"");
    const ActionResult result = test::runTask(executor.execute(action, ActionExecutionContext{}, {}));
    EXPECT_EQ(result.status, ActionStatus::failed);
    EXPECT_EQ(result.exitCode, 1);
    // The message combines the action's name with the exit code.
    EXPECT_EQ(result.userMessage, QStringLiteral("Say failed with exit code 1."));
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("syntax error"))) << result.standardError.toStdString();

    EXPECT_EQ(osascript(QStringLiteral("tell application \"System Events\" to get name")), QStringLiteral("System Events\n"));
}

} // namespace
} // namespace varnulo
