/*
 * Tests ActionPipeline. It runs a desktop's built-in behaviours and then its custom actions. It
 * returns one result per behaviour of BuiltInBehaviours::all(), in that order, followed by one
 * result per custom action. Fake executors record each call, and the built-in fakes append their
 * type to one shared log, so run order and the ActionExecutionContext passed on can be checked.
 * The tests cover afterFailure conditions, missing and duplicate executors, and cancellation
 * before or during a run. The DesktopActionPreviewRunner tests cover its preview target and its
 * single log entry. Further tests cover the default executors in cancelled runs and
 * NoopActionPipeline.
 */
#include "Automation/ActionPipeline.h"
#include "Automation/BuiltInBehaviours.h"
#include "Automation/DesktopActionPreviewRunner.h"

#include "Fakes/RecordingDiagnosticsLogger.h"
#include "Support/CancellableSleep.h"
#include "Support/EventLoopPost.h"
#include "Support/UuidText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace varnulo;
using varnulo::test::RecordingDiagnosticsLogger;
using varnulo::test::runTask;
using varnulo::test::waitUntil;

namespace {

// startedAt and finishedAt are the same instant. userMessage is empty unless a message is passed.
ActionResult resultFor(QString id, QString name, ActionType type, ActionStatus status, QString message = {})
{
    ActionResult result;
    result.actionID = std::move(id);
    result.actionName = std::move(name);
    result.actionType = type;
    result.status = status;
    result.startedAt = QDateTime::currentDateTimeUtc();
    result.finishedAt = result.startedAt;
    result.userMessage = std::move(message);
    return result;
}

// Reports `doNothing` as skipped and anything else with the status the test chose.
class FakeBuiltInExecutor final : public BuiltInActionExecuting {
public:
    // stopRequested captures the token's state when execute is entered, so a test can see whether
    // cancellation had already been requested.
    struct Call {
        TernaryAction selection;
        ActionExecutionContext context;
        bool stopRequested;
    };

    FakeBuiltInExecutor(BuiltInActionType type, ActionStatus statusWhenApplied = ActionStatus::success)
        : m_type(type), m_status(statusWhenApplied)
    {
    }

    BuiltInActionType actionType() const override { return m_type; }

    // Records the call and logs its type, then completes without suspending. The result's ID and
    // name are both the raw type value, which is how statuses() labels built-in results.
    QCoro::Task<ActionResult> execute(TernaryAction selection, ActionExecutionContext context,
                                      std::stop_token stopToken) override
    {
        calls.append({selection, context, stopToken.stop_requested()});
        log->append(rawValue(m_type));
        co_return resultFor(rawValue(m_type), rawValue(m_type), ActionType::builtIn,
                            selection == TernaryAction::doNothing ? ActionStatus::skipped : m_status);
    }

    QList<Call> calls;
    // builtIns() replaces this per-fake log with one shared list, so the order of calls across
    // types is recorded.
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();

private:
    BuiltInActionType m_type;
    ActionStatus m_status;
};

class FakeCustomExecutor final : public CustomActionExecuting {
public:
    struct Call {
        CustomActionConfiguration action;
        ActionExecutionContext context;
    };

    explicit FakeCustomExecutor(CustomActionType type) : m_type(type) {}

    CustomActionType customActionType() const override { return m_type; }

    // onExecute runs before the optional wait, so a test can switch waitForStop for each action.
    // When it is set, the executor sleeps for up to 30 seconds or until stop is requested. A stop
    // requested by the end gives cancelled. Otherwise the status comes from statuses by action
    // name, defaulting to success.
    QCoro::Task<ActionResult> execute(CustomActionConfiguration action, ActionExecutionContext context,
                                      std::stop_token stopToken) override
    {
        calls.append({action, context});
        if (onExecute) {
            onExecute(action);
        }
        if (waitForStop) {
            co_await sleepFor(std::chrono::seconds(30), stopToken);
        }
        const ActionStatus status = stopToken.stop_requested() ? ActionStatus::cancelled
                                                               : statuses.value(action.name, ActionStatus::success);
        co_return resultFor(uuidText(action.id), action.name, ActionType::custom, status,
                            QStringLiteral("from executor"));
    }

    QList<Call> calls;
    QHash<QString, ActionStatus> statuses; // by action name
    // A per-call hook that a test uses to change the executor's behaviour for particular actions.
    std::function<void(const CustomActionConfiguration&)> onExecute;
    bool waitForStop = false;

private:
    CustomActionType m_type;
};

// Each action gets a fresh UUID, so results can be matched to actions by ID. The command is fixed,
// since no fake runs it.
CustomActionConfiguration customAction(QString name, bool enabled = true,
                                       CustomActionRunCondition condition = CustomActionRunCondition::always,
                                       CustomActionType type = CustomActionType::shellCommand)
{
    CustomActionConfiguration action;
    action.id = QUuid::createUuid();
    action.name = std::move(name);
    action.isEnabled = enabled;
    action.type = type;
    action.command = QStringLiteral("true");
    action.runCondition = condition;
    return action;
}

// A live desktop in applySettings mode on Space "SPACE-A". Built-in selections left unset are
// expected to be doNothing, as the all-skipped tests assume.
DesktopConfiguration desktopWith(BuiltInActionConfiguration builtIns, QList<CustomActionConfiguration> customs = {})
{
    DesktopConfiguration desktop;
    desktop.id = DesktopConfigurationID::generate();
    desktop.spaceUUID = SpaceUUID{QStringLiteral("SPACE-A")};
    desktop.availability = DesktopAvailability::live;
    desktop.name = QStringLiteral("Desk");
    desktop.mode = DesktopMode::applySettings;
    desktop.builtInActions = builtIns;
    desktop.customActions = std::move(customs);
    return desktop;
}

// What the built-in behaviours of the table report when every one is left alone.
QStringList everyBuiltInSkipped()
{
    QStringList list;
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::all()) {
        // The "type:status" form matches what statuses() produces for built-in results.
        list.append(rawValue(behaviour.type) + QStringLiteral(":skipped"));
    }
    return list;
}

// One result per built-in behaviour comes before the custom actions' results.
qsizetype builtInCount()
{
    return BuiltInBehaviours::all().size();
}

// The fixed startedAt lets an expected ActionExecutionContext be compared field by field against
// the one the executors receive.
RuleRunContext contextFor(const DesktopConfiguration& desktop)
{
    RuleRunContext context;
    context.runID = QUuid::createUuid();
    context.target.spaceUUID = *desktop.spaceUUID;
    context.target.displayUUID = DisplayUUID{QStringLiteral("DISPLAY")};
    context.target.displayOrder = 2;
    context.target.reason = ActiveDesktopReason::automaticSwitch;
    context.desktopConfigurationID = desktop.id;
    context.startedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    context.trigger = ActiveDesktopReason::automaticSwitch;
    return context;
}

// Holds the shared built-in log, the fakes by type, and one shell executor that the tests inspect.
class ActionPipelineTest : public ::testing::Test {
protected:
    // One fake per built-in type, with the given status for applied selections, sharing one call log.
    ActionPipeline::BuiltInExecutors builtIns(QHash<BuiltInActionType, ActionStatus> statuses = {})
    {
        ActionPipeline::BuiltInExecutors list;
        // Deliberately not in run order: the pipeline orders by type, not by list position.
        QList<BuiltInActionType> reversed = allBuiltInActionTypes();
        std::reverse(reversed.begin(), reversed.end());
        for (const BuiltInActionType type : reversed) {
            // A type missing from statuses reports success when its behaviour is applied.
            auto executor = std::make_shared<FakeBuiltInExecutor>(type, statuses.value(type, ActionStatus::success));
            executor->log = builtInLog;
            // Inserting by type replaces any fake from an earlier builtIns() call, so fakes always
            // refers to the executors of the latest pipeline.
            fakes.insert(type, executor);
            list.append(executor);
        }
        return list;
    }

    ActionPipeline::CustomExecutors customs()
    {
        // Only shell is kept for inspection. The appleScript and shortcut fakes just make those
        // kinds available.
        return {shell, std::make_shared<FakeCustomExecutor>(CustomActionType::appleScript),
                std::make_shared<FakeCustomExecutor>(CustomActionType::shortcut)};
    }

    QStringList statuses(const QList<ActionResult>& results)
    {
        QStringList list;
        for (const auto& result : results) {
            // Custom results carry 36-character UUID text as their ID and are labelled by name,
            // for example "rescue:skipped". Built-in results are labelled by ID, which is the raw
            // type, for example "darkMode:success".
            list.append(result.actionID.size() == 36 ? result.actionName + QStringLiteral(":") + rawValue(result.status)
                                                     : result.actionID + QStringLiteral(":") + rawValue(result.status));
        }
        return list;
    }

    std::shared_ptr<QStringList> builtInLog = std::make_shared<QStringList>();
    QHash<BuiltInActionType, std::shared_ptr<FakeBuiltInExecutor>> fakes;
    std::shared_ptr<FakeCustomExecutor> shell = std::make_shared<FakeCustomExecutor>(CustomActionType::shellCommand);
};

TEST_F(ActionPipelineTest, OrderedActionsPutDarkModeBeforeStageManager)
{
    BuiltInActionConfiguration config;
    config.dockVisibility = TernaryAction::enable;
    config.menuBarVisibility = TernaryAction::disable;
    config.stageManager = TernaryAction::enable;
    config.darkMode = TernaryAction::disable;
    config.focus = TernaryAction::doNothing;
    // orderedActions pairs each behaviour type with its selection, and keeps doNothing entries
    // such as focus.
    const auto ordered = ActionPipeline::orderedActions(config);
    const QList<std::pair<BuiltInActionType, TernaryAction>> expected = {
        {BuiltInActionType::dockVisibility, TernaryAction::enable},
        {BuiltInActionType::menuBarVisibility, TernaryAction::disable},
        {BuiltInActionType::darkMode, TernaryAction::disable},
        {BuiltInActionType::stageManager, TernaryAction::enable},
        {BuiltInActionType::focus, TernaryAction::doNothing},
    };
    // These five keep their order among themselves; every other behaviour comes once, where its case stands.
    QList<std::pair<BuiltInActionType, TernaryAction>> known;
    QList<BuiltInActionType> types;
    for (const auto& pair : ordered) {
        types.append(pair.first);
        if (expected.contains(pair)) {
            known.append(pair);
        }
    }
    EXPECT_EQ(known, expected);
    // Every type appears exactly once, and in allBuiltInActionTypes order, whatever order the
    // configuration fields are set in.
    EXPECT_EQ(types, allBuiltInActionTypes());
}

TEST_F(ActionPipelineTest, AllDoNothingGivesOneSkippedResultPerBehaviourInRunOrder)
{
    // The executors are supplied in reverse type order, yet the log must match type order. This
    // shows the pipeline looks executors up by type.
    ActionPipeline pipeline(builtIns(), customs());
    const auto desktop = desktopWith({});
    const auto results = runTask(pipeline.runActions(desktop, contextFor(desktop)));
    EXPECT_EQ(statuses(results), everyBuiltInSkipped());
    QStringList called;
    for (const BuiltInActionType type : allBuiltInActionTypes()) {
        called.append(rawValue(type));
    }
    EXPECT_EQ(*builtInLog, called);
    // The selection is handed on also when it is doNothing.
    EXPECT_EQ(fakes.value(BuiltInActionType::focus)->calls.first().selection, TernaryAction::doNothing);
}

TEST_F(ActionPipelineTest, BuildsOneExecutionContextFromTheRunContext)
{
    ActionPipeline pipeline(builtIns(), customs());
    const auto desktop = desktopWith({}, {customAction(QStringLiteral("one"))});
    const auto context = contextFor(desktop);
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview);
        shell->calls.clear();
        fakes.value(BuiltInActionType::dockVisibility)->calls.clear();
        if (preview) {
            // The flag passed here becomes isPreview in the context.
            runTask(pipeline.runActions(desktop, context, true));
        } else {
            // Calling through the ActionPipelineRunning interface uses the overload without a
            // preview flag, which must give isPreview false.
            ActionPipelineRunning& running = pipeline;
            runTask(running.runActions(desktop, context));
        }
        ActionExecutionContext expected;
        expected.ruleRunID = context.runID;
        expected.desktopConfigurationID = context.desktopConfigurationID;
        expected.spaceUUID = context.target.spaceUUID;
        expected.desktopName = desktop.name;
        expected.triggeredAt = context.startedAt;
        expected.isPreview = preview;
        ASSERT_EQ(shell->calls.size(), 1);
        // The built-in and custom executors receive the same context, built from the run context
        // and the desktop's name.
        EXPECT_EQ(shell->calls.first().context, expected);
        EXPECT_EQ(fakes.value(BuiltInActionType::dockVisibility)->calls.first().context, expected);
    }
}

TEST_F(ActionPipelineTest, CustomActionRulesApplyInOrder)
{
    BuiltInActionConfiguration failingDock;
    failingDock.dockVisibility = TernaryAction::enable;
    BuiltInActionConfiguration focusOn;
    focusOn.focus = TernaryAction::enable;

    struct Case {
        const char* name;
        BuiltInActionConfiguration builtIns;
        QList<CustomActionConfiguration> actions;
        QHash<QString, ActionStatus> executorStatuses;
        QStringList expected;        // custom results only
        QStringList expectedMessages; // pipeline-made messages ("" = the executor's)
    };
    // afterFailure runs after a failed, or unavailable, earlier result, including an earlier
    // afterFailure's failure. It is skipped after successes and skips. Focus is unavailable in
    // these fakes, so enabling it counts as a failure. A custom kind with no executor is reported
    // unavailable, and that also counts.
    const QList<Case> cases = {
        {"afterFailure after a failed Dock change runs", failingDock,
         {customAction(QStringLiteral("rescue"), true, CustomActionRunCondition::afterFailure)}, {},
         {QStringLiteral("rescue:success")}, {QString()}},
        {"afterFailure after skips and a success is skipped", {},
         {customAction(QStringLiteral("ok")), customAction(QStringLiteral("rescue"), true, CustomActionRunCondition::afterFailure)}, {},
         {QStringLiteral("ok:success"), QStringLiteral("rescue:skipped")},
         {QString(), QStringLiteral("rescue runs only after an earlier action fails.")}},
        {"disabled afterFailure is reported as disabled", {},
         {customAction(QStringLiteral("off"), false, CustomActionRunCondition::afterFailure)}, {},
         {QStringLiteral("off:skipped")}, {QStringLiteral("off is disabled.")}},
        {"Focus set to enable counts as a failure", focusOn,
         {customAction(QStringLiteral("rescue"), true, CustomActionRunCondition::afterFailure)}, {},
         {QStringLiteral("rescue:success")}, {QString()}},
        {"an earlier afterFailure result counts like any other", {},
         {customAction(QStringLiteral("broken")), customAction(QStringLiteral("r1"), true, CustomActionRunCondition::afterFailure),
          customAction(QStringLiteral("r2"), true, CustomActionRunCondition::afterFailure)},
         {{QStringLiteral("broken"), ActionStatus::failed}},
         {QStringLiteral("broken:failed"), QStringLiteral("r1:success"), QStringLiteral("r2:success")},
         {QString(), QString(), QString()}},
        {"a kind without an executor is unavailable", {},
         {customAction(QStringLiteral("script"), true, CustomActionRunCondition::always, CustomActionType::appleScript),
          customAction(QStringLiteral("rescue"), true, CustomActionRunCondition::afterFailure)}, {},
         {QStringLiteral("script:unavailable"), QStringLiteral("rescue:success")},
         {QStringLiteral("No runner is available for this custom action type."), QString()}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Fresh fakes for each case: the Dock fails and focus is unavailable, but only when
        // selected. Left at doNothing, they are skipped.
        auto dockFails = builtIns({{BuiltInActionType::dockVisibility, ActionStatus::failed},
                                   {BuiltInActionType::focus, ActionStatus::unavailable}});
        shell->statuses = testCase.executorStatuses;
        // Only the shell kind has an executor here.
        ActionPipeline pipeline(dockFails, ActionPipeline::CustomExecutors{shell});
        const auto desktop = desktopWith(testCase.builtIns, testCase.actions);
        const auto results = runTask(pipeline.runActions(desktop, contextFor(desktop)));
        // One result per behaviour in the table plus one per custom action, whether or not it ran.
        ASSERT_EQ(results.size(), builtInCount() + testCase.actions.size());
        const auto custom = results.mid(builtInCount());
        EXPECT_EQ(statuses(custom), testCase.expected);
        for (qsizetype i = 0; i < custom.size(); ++i) {
            const auto& result = custom.at(i);
            const auto& action = testCase.actions.at(i);
            EXPECT_EQ(result.actionID, uuidText(action.id));
            EXPECT_EQ(result.actionName, action.name);
            EXPECT_EQ(result.actionType, ActionType::custom);
            // Results made by the pipeline rather than an executor have zero duration, no output
            // and no exit code.
            if (testCase.expectedMessages.at(i).isEmpty()) {
                EXPECT_EQ(result.userMessage, QStringLiteral("from executor"));
            } else {
                EXPECT_EQ(result.userMessage, testCase.expectedMessages.at(i));
                EXPECT_EQ(result.startedAt, result.finishedAt);
                EXPECT_TRUE(result.standardOutput.isEmpty());
                EXPECT_TRUE(result.standardError.isEmpty());
                EXPECT_FALSE(result.exitCode.has_value());
            }
        }
    }
}

TEST_F(ActionPipelineTest, EmptyBuiltInListReturnsOnlyCustomResults)
{
    ActionPipeline pipeline(ActionPipeline::BuiltInExecutors{}, customs());
    BuiltInActionConfiguration config;
    config.dockVisibility = TernaryAction::enable;
    const auto desktop = desktopWith(config, {customAction(QStringLiteral("a")), customAction(QStringLiteral("b"), false)});
    const auto results = runTask(pipeline.runActions(desktop, contextFor(desktop)));
    // With no built-in executors there are no built-in results at all, even though the Dock is
    // enabled. The disabled "b" is still skipped.
    EXPECT_EQ(statuses(results), (QStringList{QStringLiteral("a:success"), QStringLiteral("b:skipped")}));
}

TEST_F(ActionPipelineTest, DuplicateExecutorsKeepTheFirst)
{
    auto first = std::make_shared<FakeBuiltInExecutor>(BuiltInActionType::darkMode, ActionStatus::success);
    auto second = std::make_shared<FakeBuiltInExecutor>(BuiltInActionType::darkMode, ActionStatus::failed);
    auto firstShell = std::make_shared<FakeCustomExecutor>(CustomActionType::shellCommand);
    auto secondShell = std::make_shared<FakeCustomExecutor>(CustomActionType::shellCommand);
    // For each type only the first executor is used. darkMode reports success, and the second
    // executors are never called.
    ActionPipeline pipeline(ActionPipeline::BuiltInExecutors{first, second}, ActionPipeline::CustomExecutors{firstShell, secondShell});
    BuiltInActionConfiguration config;
    config.darkMode = TernaryAction::enable;
    const auto desktop = desktopWith(config, {customAction(QStringLiteral("a"))});
    const auto results = runTask(pipeline.runActions(desktop, contextFor(desktop)));
    EXPECT_EQ(statuses(results), (QStringList{QStringLiteral("darkMode:success"), QStringLiteral("a:success")}));
    EXPECT_EQ(second->calls.size(), 0);
    EXPECT_EQ(secondShell->calls.size(), 0);
    EXPECT_EQ(firstShell->calls.size(), 1);
}

TEST_F(ActionPipelineTest, CancellingDuringTheSecondActionCancelsTheRest)
{
    std::stop_source stop;
    // On reaching "second", the hook makes the executor wait and posts the stop request to the
    // next event-loop turn. The stop therefore arrives while "second" is suspended, and the
    // executor itself reports cancelled.
    shell->onExecute = [&](const CustomActionConfiguration& action) {
        if (action.name == QStringLiteral("second")) {
            shell->waitForStop = true;
            postToNextTurn([&] { stop.request_stop(); });
        } else {
            shell->waitForStop = false;
        }
    };
    ActionPipeline pipeline(builtIns(), customs());
    const auto desktop = desktopWith({}, {customAction(QStringLiteral("first")), customAction(QStringLiteral("second")),
                                          customAction(QStringLiteral("third")),
                                          customAction(QStringLiteral("disabled"), false),
                                          customAction(QStringLiteral("rescue"), true, CustomActionRunCondition::afterFailure),
                                          customAction(QStringLiteral("after"))});
    const auto results = runTask(pipeline.runActions(desktop, contextFor(desktop), stop.get_token()));
    const auto custom = results.mid(builtInCount());
    // After the stop, enabled actions, including afterFailure, are cancelled without running,
    // while a disabled action is still skipped. Only "first" and "second" reach the executor.
    EXPECT_EQ(statuses(custom),
              (QStringList{QStringLiteral("first:success"), QStringLiteral("second:cancelled"), QStringLiteral("third:cancelled"),
                           QStringLiteral("disabled:skipped"), QStringLiteral("rescue:cancelled"), QStringLiteral("after:cancelled")}));
    EXPECT_EQ(custom.at(1).userMessage, QStringLiteral("from executor"));
    // Actions that never started get a pipeline-made message instead of the executor's.
    EXPECT_EQ(custom.at(2).userMessage, QStringLiteral("third was cancelled before it started."));
    EXPECT_EQ(shell->calls.size(), 2);
}

TEST_F(ActionPipelineTest, SkippedBuiltInsStaySkippedInACancelledRun)
{
    std::stop_source stop;
    stop.request_stop();
    BuiltInActionConfiguration config;
    config.focus = TernaryAction::enable;
    // Stop is requested before the run. Focus is enabled, and its fake reports unavailable because
    // it ignores the token. Every other behaviour stays skipped.
    ActionPipeline pipeline(builtIns({{BuiltInActionType::focus, ActionStatus::unavailable}}), customs());
    const auto desktop = desktopWith(config, {customAction(QStringLiteral("a"))});
    const auto results = runTask(pipeline.runActions(desktop, contextFor(desktop), stop.get_token()));
    QStringList expected = everyBuiltInSkipped();
    expected.replace(expected.indexOf(QStringLiteral("focus:skipped")), QStringLiteral("focus:unavailable"));
    expected.append(QStringLiteral("a:cancelled"));
    EXPECT_EQ(statuses(results), expected);
    // The executors saw the cancellation and still decided for themselves.
    EXPECT_TRUE(fakes.value(BuiltInActionType::dockVisibility)->calls.first().stopRequested);
    // The custom action is cancelled without its executor being called.
    EXPECT_TRUE(shell->calls.isEmpty());
}

TEST_F(ActionPipelineTest, DesktopPreviewRunsEveryActionAndLogsOneEntry)
{
    auto logger = std::make_shared<RecordingDiagnosticsLogger>();
    BuiltInActionConfiguration config;
    config.darkMode = TernaryAction::enable;
    auto pipeline = std::make_shared<ActionPipeline>(builtIns({{BuiltInActionType::darkMode, ActionStatus::timedOut}}), customs());
    DesktopActionPreviewRunner runner(logger, pipeline);

    // Mode and availability are not consulted.
    auto desktop = desktopWith(config, {customAction(QStringLiteral("a")), customAction(QStringLiteral("b"), false)});
    desktop.mode = DesktopMode::doNothing;
    desktop.availability = DesktopAvailability::placeholder;
    desktop.lastSeenDisplayUUID = DisplayUUID{QStringLiteral("SEEN")};
    desktop.lastSeenGlobalOrder = 4;
    desktop.lastSeenDisplayOrder = 3;

    const auto results = runTask(runner.runPreview(desktop));
    ASSERT_EQ(results.size(), builtInCount() + 2);
    const auto darkMode = std::find_if(results.cbegin(), results.cend(),
                                       [](const ActionResult& result) { return result.actionID == QStringLiteral("darkMode"); });
    ASSERT_NE(darkMode, results.cend());
    // The timedOut status is passed through unchanged, and it counts toward failedActionCount
    // below.
    EXPECT_EQ(darkMode->status, ActionStatus::timedOut);
    ASSERT_EQ(shell->calls.size(), 1);
    const auto& context = shell->calls.first().context;
    EXPECT_TRUE(context.isPreview);
    EXPECT_EQ(context.spaceUUID, desktop.spaceUUID);
    EXPECT_EQ(context.desktopConfigurationID, desktop.id);

    ASSERT_EQ(logger->events().size(), 1);
    const auto event = logger->events().first();
    EXPECT_EQ(event.message, QStringLiteral("Desktop action preview finished."));
    // At least one failed action makes the entry error level. actionCount counts every result,
    // including the skipped disabled "b".
    EXPECT_EQ(event.level, DiagnosticLevel::error);
    EXPECT_EQ(event.category, DiagnosticCategory::action);
    EXPECT_EQ(event.context, (QMap<QString, QString>{
                                 {QStringLiteral("runID"), uuidText(context.ruleRunID)},
                                 {QStringLiteral("desktopConfigurationID"), uuidText(desktop.id.rawValue)},
                                 {QStringLiteral("desktopName"), desktop.name},
                                 {QStringLiteral("isPreview"), QStringLiteral("true")},
                                 {QStringLiteral("actionCount"), QString::number(builtInCount() + 2)},
                                 {QStringLiteral("failedActionCount"), QStringLiteral("1")},
                             }));
}

// The fake for darkMode would time out, but darkMode is left at doNothing here. Every result is a
// skip, so the entry is info with zero failures.
TEST_F(ActionPipelineTest, DesktopPreviewWithoutFailuresLogsInfo)
{
    auto logger = std::make_shared<RecordingDiagnosticsLogger>();
    auto pipeline = std::make_shared<ActionPipeline>(builtIns({{BuiltInActionType::darkMode, ActionStatus::timedOut}}), customs());
    DesktopActionPreviewRunner runner(logger, pipeline);
    runTask(runner.runPreview(desktopWith({})));
    ASSERT_EQ(logger->events().size(), 1);
    EXPECT_EQ(logger->events().first().level, DiagnosticLevel::info);
    EXPECT_EQ(logger->events().first().context.value(QStringLiteral("failedActionCount")), QStringLiteral("0"));
}

TEST(DesktopPreviewTarget, UsesTheDesktopsPlaceOrStandIns)
{
    DesktopConfiguration bare;
    // Without a Space UUID, the preview Space is "preview-" followed by the id's UUID in upper
    // case and without braces. The display is "preview-display", the display order is 1, and the
    // reason is manualApply.
    bare.id = DesktopConfigurationID{QUuid(QStringLiteral("{12345678-9abc-4def-8123-456789abcdef}"))};
    const auto standIn = DesktopActionPreviewRunner::previewTarget(bare);
    EXPECT_EQ(standIn.spaceUUID.rawValue, QStringLiteral("preview-12345678-9ABC-4DEF-8123-456789ABCDEF"));
    EXPECT_EQ(standIn.displayUUID.rawValue, QStringLiteral("preview-display"));
    EXPECT_FALSE(standIn.globalRegularDesktopOrder.has_value());
    EXPECT_EQ(standIn.displayOrder, 1);
    EXPECT_EQ(standIn.reason, ActiveDesktopReason::manualApply);

    DesktopConfiguration fallback = bare;
    fallback.fallbackOrderKey = DesktopOrderKey{DisplayUUID{QStringLiteral("OTHER")}, 5};
    // With no last-seen display order, the display order comes from fallbackOrderKey.
    EXPECT_EQ(DesktopActionPreviewRunner::previewTarget(fallback).displayOrder, 5);

    DesktopConfiguration seen = fallback;
    seen.spaceUUID = SpaceUUID{QStringLiteral("S")};
    seen.lastSeenDisplayUUID = DisplayUUID{QStringLiteral("D")};
    seen.lastSeenGlobalOrder = 7;
    seen.lastSeenDisplayOrder = 2;
    // Last-seen Space, display and orders take precedence over the fallback key: the display order
    // is 2, not 5.
    const auto target = DesktopActionPreviewRunner::previewTarget(seen);
    EXPECT_EQ(target.spaceUUID.rawValue, QStringLiteral("S"));
    EXPECT_EQ(target.displayUUID.rawValue, QStringLiteral("D"));
    EXPECT_EQ(target.globalRegularDesktopOrder, 7);
    EXPECT_EQ(target.displayOrder, 2);
}

} // namespace

#include "Automation/DefaultBuiltInExecutors.h"
#include "Fakes/FakeProcessRunner.h"
#include "Platform/Tools/HostToolPaths.h"

namespace {

// A behaviour set to doNothing is skipped, not cancelled, also when the run was cancelled.
TEST(ActionPipelineWithDefaultExecutors, DoNothingStaysSkippedInACancelledRun)
{
    auto runner = std::make_shared<test::FakeProcessRunner>();
    // Real default executors are used with a fake process runner, so any command they would send
    // shows up in requests.
    ActionPipeline pipeline(defaultBuiltInExecutors(runner, HostToolPaths::macOS()), ActionPipeline::CustomExecutors{});
    const auto desktop = desktopWith({});
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled);
        std::stop_source stop;
        if (cancelled) {
            stop.request_stop();
        }
        const auto results = runTask(pipeline.runActions(desktop, contextFor(desktop), stop.get_token()));
        QStringList statuses;
        for (const auto& result : results) {
            statuses.append(result.actionID + QStringLiteral(":") + rawValue(result.status));
            EXPECT_EQ(result.actionType, ActionType::builtIn);
        }
        EXPECT_EQ(statuses, everyBuiltInSkipped());
    }
    // No process request is made, whether or not the run was cancelled.
    EXPECT_TRUE(runner->requests.empty());
}

// Every combination of selections in a run cancelled before it began: a behaviour left alone is
// skipped, one asked to change is cancelled before it starts (or reports itself unavailable), and
// no command is sent.
TEST(ActionPipelineWithDefaultExecutors, EverySelectionInACancelledRun)
{
    const QList<BuiltInBehaviour>& table = BuiltInBehaviours::all();
    const TernaryAction choices[] = {TernaryAction::doNothing, TernaryAction::enable, TernaryAction::disable};
    // combinations is 3 to the power of the table size, one choice per behaviour.
    qsizetype combinations = 1;
    for (qsizetype index = 0; index < table.size(); ++index) {
        combinations *= std::size(choices);
    }
    auto runner = std::make_shared<test::FakeProcessRunner>();
    ActionPipeline pipeline(defaultBuiltInExecutors(runner, HostToolPaths::macOS()), ActionPipeline::CustomExecutors{});
    std::stop_source stop;
    stop.request_stop();
    for (qsizetype combination = 0; combination < combinations; ++combination) {
        BuiltInActionConfiguration config;
        qsizetype digits = combination;
        for (const BuiltInBehaviour& behaviour : table) {
            // The combination index is read as base-3 digits in table order. Combination 5 gives
            // disable (5 % 3 = 2) for the first behaviour, enable (1) for the second, and
            // doNothing for the rest.
            config.*behaviour.selection = choices[digits % std::size(choices)];
            digits /= std::size(choices);
        }
        const auto desktop = desktopWith(config);
        const auto results = runTask(pipeline.runActions(desktop, contextFor(desktop), stop.get_token()));
        ASSERT_EQ(results.size(), table.size());
        for (qsizetype index = 0; index < table.size(); ++index) {
            const BuiltInBehaviour& behaviour = table.at(index);
            const TernaryAction selection = config.*behaviour.selection;
            // An available behaviour that was asked to change is cancelled. One that is not
            // available reports unavailable even in a cancelled run.
            const ActionStatus expected = selection == TernaryAction::doNothing ? ActionStatus::skipped
                                          : behaviour.isAvailable()             ? ActionStatus::cancelled
                                                                                : ActionStatus::unavailable;
            EXPECT_EQ(results.at(index).actionID, rawValue(behaviour.type));
            EXPECT_EQ(results.at(index).status, expected)
                << rawValue(behaviour.type).toStdString() << " " << rawValue(selection).toStdString()
                << " in combination " << combination;
        }
    }
    EXPECT_TRUE(runner->requests.empty());
}

} // namespace

#include "Automation/NoopActionPipeline.h"

namespace {

TEST(NoopActionPipeline, RunsNothing)
{
    NoopActionPipeline pipeline;
    BuiltInActionConfiguration config;
    config.dockVisibility = TernaryAction::enable;
    const auto desktop = desktopWith(config, {customAction(QStringLiteral("a"))});
    auto task = pipeline.runActions(desktop, contextFor(desktop));
    // The task is already complete when returned and yields no results, although a built-in
    // behaviour and a custom action are configured.
    EXPECT_TRUE(task.isReady());
    EXPECT_TRUE(runTask(std::move(task)).isEmpty());
}

} // namespace
