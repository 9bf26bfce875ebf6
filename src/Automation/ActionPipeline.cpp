/*
 * Builds one executor table per kind of action, keyed by type, and runs a desktop's actions
 * through them. `runActions` walks the built-in behaviours in the order `BuiltInBehaviours::all()`
 * gives, then the custom actions in list order. It awaits each action before starting the next and
 * collects the results. Each custom action is checked in turn for being enabled, for its
 * `afterFailure` condition, for a stop request and for an executor, and only then runs. The two
 * convenience constructors delegate to the list constructor with the default executors, and both
 * lists share one new `ProcessRunner`.
 */
#include "Automation/ActionPipeline.h"

#include "Automation/BuiltInBehaviours.h"
#include "Automation/DefaultBuiltInExecutors.h"
#include "Automation/DefaultCustomExecutors.h"
#include "Automation/ProcessRunner.h"
#include "Automation/CustomActionProcess.h"

#include <algorithm>

namespace varnulo {

// Null entries are dropped. For a repeated type the first executor wins, because `contains` is
// checked before `insert`, which would otherwise replace the earlier entry.
ActionPipeline::ActionPipeline(BuiltInExecutors builtInExecutors, CustomExecutors customExecutors)
{
    for (const auto& executor : builtInExecutors) {
        if (executor && !m_builtInExecutors.contains(executor->actionType())) {
            m_builtInExecutors.insert(executor->actionType(), executor);
        }
    }
    for (const auto& executor : customExecutors) {
        if (executor && !m_customExecutors.contains(executor->customActionType())) {
            m_customExecutors.insert(executor->customActionType(), executor);
        }
    }
}

ActionPipeline::ActionPipeline(const ToolPaths& toolPaths, const TildeExpansion& expandTilde)
    : ActionPipeline(std::make_shared<ProcessRunner>(), toolPaths, expandTilde)
{
}

ActionPipeline::ActionPipeline(std::shared_ptr<ProcessRunning> runner, const ToolPaths& toolPaths,
                               const TildeExpansion& expandTilde)
    : ActionPipeline(defaultBuiltInExecutors(runner, toolPaths), defaultCustomExecutors(runner, toolPaths, expandTilde))
{
}

// Each behaviour carries a pointer to a member that picks its `TernaryAction` out of the
// configuration. Adding a behaviour to `BuiltInBehaviours::all()` therefore changes both the run
// order and the field read here.
QList<std::pair<BuiltInActionType, TernaryAction>> ActionPipeline::orderedActions(const BuiltInActionConfiguration& actions)
{
    QList<std::pair<BuiltInActionType, TernaryAction>> ordered;
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::all()) {
        ordered.append({behaviour.type, actions.*behaviour.selection});
    }
    return ordered;
}

QCoro::Task<QList<ActionResult>> ActionPipeline::runActions(DesktopConfiguration desktop, RuleRunContext context,
                                                            std::stop_token token)
{
    return runActions(std::move(desktop), std::move(context), false, std::move(token));
}

QCoro::Task<QList<ActionResult>> ActionPipeline::runActions(DesktopConfiguration desktop, RuleRunContext context,
                                                            bool isPreview, std::stop_token token)
{
    // Copies, so that the run never reaches into the pipeline after a suspension.
    const auto builtInExecutors = m_builtInExecutors;
    const auto customExecutors = m_customExecutors;

    // Built once from the run context and passed to every executor, so all results of one run
    // share the same run ID, space and trigger time.
    ActionExecutionContext executionContext;
    executionContext.ruleRunID = context.runID;
    executionContext.desktopConfigurationID = context.desktopConfigurationID;
    executionContext.spaceUUID = context.target.spaceUUID;
    executionContext.desktopName = desktop.name;
    executionContext.triggeredAt = context.startedAt;
    executionContext.isPreview = isPreview;

    QList<ActionResult> results;
    // A built-in type with no executor adds no result at all. A custom action with no executor
    // instead gets an `unavailable` result.
    for (const auto& [type, selection] : orderedActions(desktop.builtInActions)) {
        const auto executor = builtInExecutors.value(type);
        if (!executor) {
            continue;
        }
        // No cancellation check here: an executor reports `doNothing` as skipped before it looks
        // at the token, so that a superseded run raises no failure for a behaviour left alone.
        ActionResult result = co_await executor->execute(selection, executionContext, token);
        results.append(std::move(result));
    }

    for (const CustomActionConfiguration& action : desktop.customActions) {
        if (!action.isEnabled) {
            results.append(customActionResultWithoutRun(action, ActionStatus::skipped,
                                                       action.name + QStringLiteral(" is disabled.")));
            continue;
        }
        // Recomputed for each custom action over every result so far, including earlier custom
        // actions. A built-in that ended `timedOut` lets a later `afterFailure` action run, while
        // `skipped` results, such as disabled actions, do not count.
        const bool earlierFailure = std::any_of(results.cbegin(), results.cend(),
                                                [](const ActionResult& result) { return isFailure(result.status); });
        if (action.runCondition == CustomActionRunCondition::afterFailure && !earlierFailure) {
            results.append(customActionResultWithoutRun(action, ActionStatus::skipped,
                                                       action.name + QStringLiteral(" runs only after an earlier action fails.")));
            continue;
        }
        // The stop check comes after the enabled and `afterFailure` checks, so in a cancelled run
        // a disabled or untriggered action still reports `skipped` rather than `cancelled`.
        if (token.stop_requested()) {
            results.append(customActionResultWithoutRun(action, ActionStatus::cancelled,
                                                       action.name + QStringLiteral(" was cancelled before it started.")));
            continue;
        }
        const auto executor = customExecutors.value(action.type);
        if (!executor) {
            results.append(unavailableCustomActionResult(action));
            continue;
        }
        // Awaited one at a time, so results stay in configuration order and each `afterFailure`
        // check sees every earlier outcome.
        ActionResult result = co_await executor->execute(action, executionContext, token);
        results.append(std::move(result));
    }
    co_return results;
}

} // namespace varnulo
