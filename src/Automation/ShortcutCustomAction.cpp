#include "Automation/ShortcutCustomAction.h"

#include "Platform/Tools/ToolPaths.h"

namespace varnulo {

ShortcutCustomAction::ShortcutCustomAction(std::shared_ptr<ProcessRunning> processRunner)
    : m_processRunner(std::move(processRunner))
{
}

CustomActionProcessDescriptor ShortcutCustomAction::descriptor() const
{
    return {
        QStringLiteral("Shortcut"),
        m_processRunner,
        QStringLiteral("Shortcut cancellation was requested. Work already handed to Shortcuts may continue outside Varnulo."),
        [](const CustomActionConfiguration& action, const ActionExecutionContext& context) {
            return makeCustomActionRequest(action, context, ToolPaths::current().shortcuts,
                                           {QStringLiteral("run"), action.command}, false);
        },
    };
}

QCoro::Task<ActionResult> ShortcutCustomAction::execute(CustomActionConfiguration action, ActionExecutionContext context,
                                      std::stop_token stopToken)
{
    return runCustomActionProcess(std::move(action), std::move(context), descriptor(), std::move(stopToken));
}

} // namespace varnulo
