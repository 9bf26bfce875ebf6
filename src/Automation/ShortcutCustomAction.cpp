/*
 * Describes the Shortcut action as a custom-action process and runs it through
 * runCustomActionProcess. execute builds a fresh descriptor on each call and passes it on with the
 * action, context and stop token.
 */
#include "Automation/ShortcutCustomAction.h"

namespace varnulo {

ShortcutCustomAction::ShortcutCustomAction(std::shared_ptr<ProcessRunning> processRunner, const ToolPaths& toolPaths,
                                           TildeExpansion expandTilde)
    : m_processRunner(std::move(processRunner)), m_programPath(toolPaths.shortcuts), m_expandTilde(std::move(expandTilde))
{
}

CustomActionProcessDescriptor ShortcutCustomAction::descriptor() const
{
    return {
        QStringLiteral("Shortcut"),
        m_processRunner,
        QStringLiteral("Shortcut cancellation was requested. Work already handed to Shortcuts may continue outside Varnulo."),
        [program = m_programPath, expandTilde = m_expandTilde](const CustomActionConfiguration& action,
                                                            const ActionExecutionContext& context) {
            // The shortcuts tool gets run followed by the configured command. The boolean here is
            // false where the shell action passes true.
            return makeCustomActionRequest(action, context, program,
                                           {QStringLiteral("run"), action.command}, false, expandTilde);
        },
    };
}

QCoro::Task<ActionResult> ShortcutCustomAction::execute(CustomActionConfiguration action, ActionExecutionContext context,
                                      std::stop_token stopToken)
{
    return runCustomActionProcess(std::move(action), std::move(context), descriptor(), std::move(stopToken));
}

} // namespace varnulo
