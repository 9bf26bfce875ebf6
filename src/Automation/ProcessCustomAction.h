/*
 * Declares the process-backed custom-action executor and the state it needs. It stores the kind's
 * description, the shared runner, the program path resolved at construction and the tilde
 * expander. descriptor() combines these for each run.
 */
#pragma once

#include "Automation/CustomActionExecuting.h"
#include "Automation/CustomActionKind.h"
#include "Automation/CustomActionProcess.h"
#include "Automation/ProcessRunning.h"
#include "Automation/ToolPaths.h"

#include <memory>

namespace varnulo {

// Runs a custom action's command with the program of its kind, as `CustomActionKind` describes it.
class ProcessCustomAction : public CustomActionExecuting {
public:
    ProcessCustomAction(CustomActionType type, std::shared_ptr<ProcessRunning> processRunner, const ToolPaths& toolPaths,
                        TildeExpansion expandTilde);

    CustomActionType customActionType() const override { return m_kind.type; }
    QCoro::Task<ActionResult> execute(CustomActionConfiguration action, ActionExecutionContext context,
                                      std::stop_token stopToken) override;

    CustomActionProcessDescriptor descriptor() const;

private:
    // Must stay declared before m_programPath, since the constructor reads the program from this
    // member.
    CustomActionKind m_kind;
    std::shared_ptr<ProcessRunning> m_processRunner;
    QString m_programPath;
    TildeExpansion m_expandTilde;
};

} // namespace varnulo
