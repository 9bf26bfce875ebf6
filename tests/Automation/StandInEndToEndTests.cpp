#include "Automation/AppleScriptCustomAction.h"
#include "Automation/DefaultBuiltInExecutors.h"
#include "Automation/DefaultProcessEnvironment.h"
#include "Automation/ProcessRunner.h"
#include "Platform/Tools/SimulatedPreferencesStore.h"
#include "Platform/Tools/StandInSandbox.h"
#include "Platform/Tools/UserHomeFolder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varnulo {
namespace {

// The built-in behaviours through the real process runner and the stand-in programs, against
// a private simulated preferences store.
class StandInEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sandbox.isValid()); }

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
        EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        return result.standardOutput;
    }

    test::StandInSandbox sandbox;
    std::shared_ptr<ProcessRunner> runner = std::make_shared<ProcessRunner>();
    QList<std::shared_ptr<BuiltInActionExecuting>> executors = defaultBuiltInExecutors(runner, sandbox.paths());
};

TEST_F(StandInEndToEndTest, SetsAndReadsBackTheSystemEventsBehaviours)
{
    const struct {
        BuiltInActionType type;
        TernaryAction selection;
        QString message;
        QString getScript;
        QString readBack;
    } steps[] = {
        {BuiltInActionType::dockVisibility, TernaryAction::disable, "Dock is hidden automatically.",
         "tell application \"System Events\" to tell dock preferences to get autohide", "true\n"},
        {BuiltInActionType::menuBarVisibility, TernaryAction::disable, "Menu bar is hidden automatically.",
         "tell application \"System Events\" to tell dock preferences to get autohide menu bar", "true\n"},
        {BuiltInActionType::darkMode, TernaryAction::enable, "Dark Mode is enabled.",
         "tell application \"System Events\" to tell appearance preferences to get dark mode", "true\n"},
        {BuiltInActionType::dockVisibility, TernaryAction::enable, "Dock is visible.",
         "tell application \"System Events\" to tell dock preferences to get autohide", "false\n"},
        {BuiltInActionType::menuBarVisibility, TernaryAction::enable, "Menu bar is visible.",
         "tell application \"System Events\" to tell dock preferences to get autohide menu bar", "false\n"},
        {BuiltInActionType::darkMode, TernaryAction::disable, "Dark Mode is disabled.",
         "tell application \"System Events\" to tell appearance preferences to get dark mode", "false\n"},
    };
    for (const auto& step : steps) {
        const ActionResult result = apply(step.type, step.selection);
        EXPECT_EQ(result.status, ActionStatus::success) << result.standardError.toStdString();
        EXPECT_EQ(result.userMessage, step.message);
        EXPECT_EQ(result.standardOutput, step.readBack);
        EXPECT_EQ(osascript(step.getScript), step.readBack);
    }
    SimulatedPreferencesStore store(sandbox.preferencesFile());
    EXPECT_EQ(store.value(QStringLiteral("com.apple.dock"), QStringLiteral("autohide")), QJsonValue(false));
    EXPECT_EQ(store.value(QStringLiteral("NSGlobalDomain"), QStringLiteral("_HIHideMenuBar")), QJsonValue(false));
    EXPECT_EQ(store.value(QStringLiteral("NSGlobalDomain"), QStringLiteral("AppleInterfaceStyle")), std::nullopt);
}

TEST_F(StandInEndToEndTest, StageManagerThroughTheDefaultsStandIn)
{
    // Never written: turning it off writes nothing and nothing can be read back.
    ActionResult result = apply(BuiltInActionType::stageManager, TernaryAction::disable);
    EXPECT_EQ(result.status, ActionStatus::verificationFailed) << result.standardError.toStdString();
    EXPECT_EQ(result.userMessage, QStringLiteral("Varnulo changed Stage Manager, but could not read back the new value."));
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
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.standardOutput, QStringLiteral("0\n"));
}

TEST_F(StandInEndToEndTest, UnknownScriptsFailLikeOsascript)
{
    AppleScriptCustomAction executor(runner, sandbox.paths(), &UserHomeFolder::expandTilde);
    CustomActionConfiguration action;
    action.id = QUuid::createUuid();
    action.name = QStringLiteral("Say");
    action.type = CustomActionType::appleScript;
    action.command = QStringLiteral("display dialog \"hello\"");
    const ActionResult result = test::runTask(executor.execute(action, ActionExecutionContext{}, {}));
    EXPECT_EQ(result.status, ActionStatus::failed);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.userMessage, QStringLiteral("Say failed with exit code 1."));
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("syntax error"))) << result.standardError.toStdString();

    EXPECT_EQ(osascript(QStringLiteral("tell application \"System Events\" to get name")), QStringLiteral("System Events\n"));
}

} // namespace
} // namespace varnulo
