/*
 * Reports a built-in behaviour as unavailable without starting any process. doNothing is still a
 * skip, and every other choice returns the unavailable status with a message naming the behaviour.
 */
#include "Automation/UnavailableBuiltInAction.h"

#include "Automation/BuiltInActionResults.h"
#include "Automation/BuiltInBehaviours.h"

namespace varnulo {

UnavailableBuiltInAction::UnavailableBuiltInAction(BuiltInActionType type)
    : m_actionType(type)
{
}

QCoro::Task<ActionResult> UnavailableBuiltInAction::execute(TernaryAction selection, ActionExecutionContext, std::stop_token)
{
    const QString name = BuiltInBehaviours::of(m_actionType).actionName;
    // A behaviour the user left alone is skipped, not reported as unavailable.
    if (selection == TernaryAction::doNothing) {
        co_return builtInActions::skippedResult(m_actionType, name);
    }
    co_return builtInActions::resultWithoutOutput(
        m_actionType, name, ActionStatus::unavailable,
        QStringLiteral("%1 is deferred for V1 until the write path and permission model are validated.").arg(name));
}

} // namespace varnulo
