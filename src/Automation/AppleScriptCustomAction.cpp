/*
 * Runs a custom action's command as AppleScript through osascript. `descriptor` packages a label,
 * the shared runner, a cancellation message and a request builder. `execute` passes that
 * descriptor to `runCustomActionProcess`, which does the run.
 */
#include "Automation/AppleScriptCustomAction.h"

namespace varnulo {

AppleScriptCustomAction::AppleScriptCustomAction(std::shared_ptr<ProcessRunning> processRunner, const ToolPaths& toolPaths,
                                                 TildeExpansion expandTilde)
    : m_processRunner(std::move(processRunner)), m_programPath(toolPaths.osascript), m_expandTilde(std::move(expandTilde))
{
}

// The lambda captures the program path and the tilde expansion by value, so the request builder
// does not refer back to this object. The command goes to osascript as the argument after "-e".
CustomActionProcessDescriptor AppleScriptCustomAction::descriptor() const
{
    return {
        QStringLiteral("AppleScript"),
        m_processRunner,
        QStringLiteral("AppleScript cancellation was requested. Work already handed to macOS may continue outside Varnulo."),
        [program = m_programPath, expandTilde = m_expandTilde](const CustomActionConfiguration& action,
                                                            const ActionExecutionContext& context) {
            return makeCustomActionRequest(action, context, program,
                                           {QStringLiteral("-e"), action.command}, false, expandTilde);
        },
    };
}

// A fresh descriptor is built on every call.
QCoro::Task<ActionResult> AppleScriptCustomAction::execute(CustomActionConfiguration action, ActionExecutionContext context,
                                      std::stop_token stopToken)
{
    return runCustomActionProcess(std::move(action), std::move(context), descriptor(), std::move(stopToken));
}

} // namespace varnulo
