/*
 * Describes the shell-command action as a custom-action process and runs it through
 * runCustomActionProcess. execute builds a fresh descriptor on each call and passes it on with the
 * action, context and stop token.
 */
#include "Automation/ShellCommandCustomAction.h"

namespace varnulo {

ShellCommandCustomAction::ShellCommandCustomAction(std::shared_ptr<ProcessRunning> processRunner, const ToolPaths& toolPaths,
                                                   TildeExpansion expandTilde)
    : m_processRunner(std::move(processRunner)), m_programPath(toolPaths.zsh), m_expandTilde(std::move(expandTilde))
{
}

CustomActionProcessDescriptor ShellCommandCustomAction::descriptor() const
{
    return {
        QStringLiteral("Shell command"),
        m_processRunner,
        std::nullopt,
        [program = m_programPath, expandTilde = m_expandTilde](const CustomActionConfiguration& action,
                                                            const ActionExecutionContext& context) {
            // -lc makes zsh a login shell that runs the whole configured command string as a
            // single argument. The factory captures copies of the path and the tilde expansion,
            // not this object.
            return makeCustomActionRequest(action, context, program,
                                           {QStringLiteral("-lc"), action.command}, true, expandTilde);
        },
    };
}

QCoro::Task<ActionResult> ShellCommandCustomAction::execute(CustomActionConfiguration action, ActionExecutionContext context,
                                      std::stop_token stopToken)
{
    return runCustomActionProcess(std::move(action), std::move(context), descriptor(), std::move(stopToken));
}

} // namespace varnulo
