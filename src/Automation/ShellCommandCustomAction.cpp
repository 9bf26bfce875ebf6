#include "Automation/ShellCommandCustomAction.h"

#include "Platform/Tools/ToolPaths.h"

namespace varnulo {

ShellCommandCustomAction::ShellCommandCustomAction(std::shared_ptr<ProcessRunning> processRunner)
    : m_processRunner(std::move(processRunner))
{
}

CustomActionProcessDescriptor ShellCommandCustomAction::descriptor() const
{
    return {
        QStringLiteral("Shell command"),
        m_processRunner,
        std::nullopt,
        [](const CustomActionConfiguration& action, const ActionExecutionContext& context) {
            return makeCustomActionRequest(action, context, ToolPaths::current().zsh,
                                           {QStringLiteral("-lc"), action.command}, true);
        },
    };
}

QCoro::Task<ActionResult> ShellCommandCustomAction::execute(CustomActionConfiguration action, ActionExecutionContext context,
                                      std::stop_token stopToken)
{
    return runCustomActionProcess(std::move(action), std::move(context), descriptor(), std::move(stopToken));
}

} // namespace varnulo
