/*
 * Reads and restores the system settings behind the demo's built-in behaviours.
 * captureCurrentState starts one read process per behaviour and needs every value to give a
 * result. restore builds a one-off desktop configuration that applies only the captured values,
 * and runs it through the action pipeline under a run context made for it. restoreWithoutEventLoop
 * does the same with blocking osascript set-then-read runs, for when no event loop is left.
 */
#include "Onboarding/OnboardingSpaceDemoSystemStateManager.h"

#include "Automation/BuiltInBehaviours.h"
#include "Automation/DefaultProcessEnvironment.h"
#include "Automation/ProcessRunner.h"

#include <vector>

namespace varnulo {

namespace {

// Fixed Space and display identifiers that the restore configuration and its run context target.
const QString restoreSpace = QStringLiteral("onboarding-restore");
const QString restoreDisplay = QStringLiteral("onboarding-restore-display");

} // namespace

OnboardingSpaceDemoSystemStateManager::OnboardingSpaceDemoSystemStateManager(
    std::shared_ptr<ProcessRunning> processRunner, std::shared_ptr<ActionPipelineRunning> actionPipeline, ToolPaths toolPaths)
    : m_processRunner(std::move(processRunner))
    , m_actionPipeline(std::move(actionPipeline))
    , m_toolPaths(std::move(toolPaths))
{
}

QCoro::Task<std::optional<OnboardingSpaceDemoSystemState>> OnboardingSpaceDemoSystemStateManager::captureCurrentState()
{
    const QList<BuiltInActionType> behaviours = OnboardingSpaceDemoSystemState::behaviours();
    std::shared_ptr<ProcessRunning> runner = m_processRunner;
    // Tasks start at once, so the reads run side by side.
    std::vector<QCoro::Task<ProcessResult>> reads;
    for (const BuiltInActionType type : behaviours) {
        const ProcessRequest request =
            BuiltInBehaviours::of(type).readRequest(m_toolPaths, readTimeoutSeconds, readOutputLimitBytes);
        // A stop token without a stop state, so these reads cannot be cancelled from here.
        reads.push_back(runner->run(request, std::stop_token()));
    }

    OnboardingSpaceDemoSystemState state;
    bool complete = true;
    for (qsizetype index = 0; index < behaviours.size(); ++index) {
        // Results are awaited in behaviour order; a slow first read delays reading the later
        // results but not their runs.
        const ProcessResult result = co_await reads.at(static_cast<size_t>(index));
        const BuiltInActionType type = behaviours.at(index);
        const std::optional<bool> value = BuiltInBehaviours::of(type).readValue(result);
        state.setValue(type, value);
        // Every read is awaited even after one fails. A single missing value turns the whole
        // capture into none, never a partial state.
        complete = complete && value.has_value();
    }
    if (!complete) {
        co_return std::nullopt;
    }
    co_return state;
}

DesktopConfiguration OnboardingSpaceDemoSystemStateManager::makeRestoreConfiguration(
    const OnboardingSpaceDemoSystemState& state)
{
    DesktopConfiguration configuration;
    // A fresh ID per restore, which makeRestoreContext copies into desktopConfigurationID.
    configuration.id = DesktopConfigurationID::generate();
    configuration.spaceUUID = SpaceUUID{restoreSpace};
    configuration.lastSeenDisplayUUID = DisplayUUID{restoreDisplay};
    configuration.lastSeenGlobalOrder = 1;
    configuration.lastSeenDisplayOrder = 1;
    configuration.availability = DesktopAvailability::live;
    configuration.name = QStringLiteral("Previous System Settings");
    configuration.mode = DesktopMode::applySettings;
    // Every behaviour the state has no value for, Focus among them, is left alone.
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::all()) {
        // Assigned through each behaviour's pointer-to-member, so every behaviour in the table
        // gets a selection, with none passed where the state lacks a value.
        configuration.builtInActions.*behaviour.selection = behaviour.selectionRestoring(state.value(behaviour.type));
    }
    return configuration;
}

RuleRunContext OnboardingSpaceDemoSystemStateManager::makeRestoreContext(const DesktopConfiguration& configuration)
{
    RuleRunContext context;
    context.runID = QUuid::createUuid();
    // The fallbacks match what makeRestoreConfiguration sets, so a configuration without these
    // fields still gets a target.
    context.target.spaceUUID = configuration.spaceUUID.value_or(SpaceUUID{restoreSpace});
    context.target.displayUUID = configuration.lastSeenDisplayUUID.value_or(DisplayUUID{restoreDisplay});
    context.target.globalRegularDesktopOrder = configuration.lastSeenGlobalOrder;
    context.target.displayOrder = configuration.lastSeenDisplayOrder.value_or(1);
    context.target.reason = ActiveDesktopReason::automaticSwitch;
    context.desktopConfigurationID = configuration.id;
    context.startedAt = QDateTime::currentDateTimeUtc();
    context.trigger = ActiveDesktopReason::automaticSwitch;
    return context;
}

QCoro::Task<QList<ActionResult>> OnboardingSpaceDemoSystemStateManager::restore(OnboardingSpaceDemoSystemState state)
{
    const DesktopConfiguration configuration = makeRestoreConfiguration(state);
    const RuleRunContext context = makeRestoreContext(configuration);
    std::shared_ptr<ActionPipelineRunning> pipeline = m_actionPipeline;
    // The default stop token can never request a stop, so the pipeline runs every action to its
    // end.
    const QList<ActionResult> results = co_await pipeline->runActions(configuration, context, std::stop_token());
    co_return results;
}

ProcessResult OnboardingSpaceDemoSystemStateManager::runBlocking(const ProcessRequest& request)
{
    return ProcessRunner::runWithoutEventLoop(request);
}

QList<ActionResult> OnboardingSpaceDemoSystemStateManager::restoreWithoutEventLoop(const OnboardingSpaceDemoSystemState& state)
{
    QList<ActionResult> results;
    // Settings run one after another in behaviours() order, and a setting without a value produces
    // no result.
    for (const BuiltInActionType type : OnboardingSpaceDemoSystemState::behaviours()) {
        const std::optional<bool> value = state.value(type);
        if (!value) {
            continue;
        }
        const BuiltInBehaviour& behaviour = BuiltInBehaviours::of(type);
        ProcessRequest set;
        set.executablePath = m_toolPaths.osascript;
        set.arguments = {QStringLiteral("-e"), behaviour.writeScript(*value)};
        set.environment = defaultProcessEnvironment();
        set.timeout = setTimeoutSeconds;
        set.outputLimitBytes = readOutputLimitBytes;
        set.useProcessGroup = true;
        set.endWithParent = true;
        ActionResult result;
        result.actionID = rawValue(type);
        result.actionName = behaviour.actionName;
        result.actionType = ActionType::builtIn;
        result.startedAt = QDateTime::currentDateTimeUtc();
        const ProcessResult setRun = runBlocking(set);
        // Whatever the set printed, only the value read back counts.
        const ProcessResult readRun = runBlocking(behaviour.readRequest(m_toolPaths, readTimeoutSeconds, readOutputLimitBytes));
        // Compares two optionals, so a read that yields no value never counts as restored.
        const bool restored = behaviour.readValue(readRun) == value;
        // The finish time comes from the read-back, while output and exit code come from the set.
        result.finishedAt = readRun.finishedAt;
        result.standardOutput = setRun.standardOutput;
        result.standardError = setRun.standardError;
        result.exitCode = setRun.exitCode;
        // A read-back match is success, whatever the set did. Otherwise a timed-out set gives
        // timedOut, a set that exited 0 without reading back gives verificationFailed, and
        // anything else gives failed. Example: the set exits 0 but reads false when true is owed,
        // so the status is verificationFailed.
        result.status = restored ? ActionStatus::success
            : setRun.terminationReason == ProcessTerminationReason::timedOut ? ActionStatus::timedOut
            : setRun.exitCode == 0 ? ActionStatus::verificationFailed
                                   : ActionStatus::failed;
        // A restored setting gets the behaviour's message for the value it was set to. Otherwise
        // the message names the behaviour's action.
        result.userMessage = restored ? (*value ? behaviour.messageWhenTrue : behaviour.messageWhenFalse)
                                      : QStringLiteral("Varnulo could not put %1 back before it ended.").arg(behaviour.actionName);
        results.append(result);
    }
    return results;
}

} // namespace varnulo
