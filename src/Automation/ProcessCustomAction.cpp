/*
 * Runs custom actions of one kind as child processes. The constructor resolves the kind's
 * description and, from it, the program path in ToolPaths. descriptor() packages the kind's label,
 * cancellation message and runner with a request builder. That builder passes the kind's first
 * argument followed by the action's command. execute hands the descriptor to
 * runCustomActionProcess.
 */
#include "Automation/ProcessCustomAction.h"

namespace varnulo {

ProcessCustomAction::ProcessCustomAction(CustomActionType type, std::shared_ptr<ProcessRunning> processRunner,
                                         const ToolPaths& toolPaths, TildeExpansion expandTilde)
    : m_kind(CustomActionKind::of(type))
    , m_processRunner(std::move(processRunner))
    , m_programPath(toolPaths.*m_kind.program)
    , m_expandTilde(std::move(expandTilde))
{
}

CustomActionProcessDescriptor ProcessCustomAction::descriptor() const
{
    // The lambda copies the program path, first argument, group flag and expander, so the
    // descriptor does not depend on this object once built.
    return {
        m_kind.label,
        m_processRunner,
        m_kind.cancellationMessage,
        [program = m_programPath, firstArgument = m_kind.firstArgument, group = m_kind.useProcessGroup,
         expandTilde = m_expandTilde](const CustomActionConfiguration& action, const ActionExecutionContext& context) {
            // The command travels as a single argument after the kind's first argument and is
            // never split.
            return makeCustomActionRequest(action, context, program, {firstArgument, action.command}, group, expandTilde);
        },
    };
}

QCoro::Task<ActionResult> ProcessCustomAction::execute(CustomActionConfiguration action, ActionExecutionContext context,
                                                       std::stop_token stopToken)
{
    return runCustomActionProcess(std::move(action), std::move(context), descriptor(), std::move(stopToken));
}

} // namespace varnulo
