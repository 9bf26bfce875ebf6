#include "Automation/AppleScriptCustomAction.h"

#include "Platform/Tools/ToolPaths.h"

namespace varnulo {

AppleScriptCustomAction::AppleScriptCustomAction(std::shared_ptr<ProcessRunning> processRunner)
    : m_processRunner(std::move(processRunner))
{
}

CustomActionProcessDescriptor AppleScriptCustomAction::descriptor() const
{
    return {
        QStringLiteral("AppleScript"),
        m_processRunner,
        QStringLiteral("AppleScript cancellation was requested. Work already handed to macOS may continue outside Varnulo."),
        [](const CustomActionConfiguration& action, const ActionExecutionContext& context) {
            return makeCustomActionRequest(action, context, ToolPaths::current().osascript,
                                           {QStringLiteral("-e"), action.command}, false);
        },
    };
}

QCoro::Task<ActionResult> AppleScriptCustomAction::execute(CustomActionConfiguration action, ActionExecutionContext context,
                                      std::stop_token stopToken)
{
    return runCustomActionProcess(std::move(action), std::move(context), descriptor(), std::move(stopToken));
}

} // namespace varnulo
