/*
 * Reports Focus without running anything. doNothing gives a skipped result; enable and disable
 * both give an unavailable result with an explanatory message.
 */
#include "Automation/FocusAction.h"

#include "Automation/BuiltInActionResults.h"

namespace varnulo {

QCoro::Task<ActionResult> FocusAction::execute(TernaryAction selection, ActionExecutionContext, std::stop_token)
{
    const QString name = QStringLiteral("Focus");
    // Skipped is kept apart from unavailable, so a desktop that leaves Focus alone does not report
    // it as unavailable.
    if (selection == TernaryAction::doNothing) {
        co_return builtInActions::resultWithoutOutput(m_actionType, name, ActionStatus::skipped,
                                                      QStringLiteral("Focus is configured to do nothing."));
    }
    co_return builtInActions::resultWithoutOutput(
        m_actionType, name, ActionStatus::unavailable,
        QStringLiteral("Focus is deferred for V1 until the write path and permission model are validated."));
}

} // namespace varnulo
