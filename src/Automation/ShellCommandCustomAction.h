/*
 * Declares the shell-command custom action, which keeps the process runner, the zsh path from
 * ToolPaths and the tilde expansion, and builds its process description on each call to descriptor
 * or execute.
 */
#pragma once

#include "Automation/CustomActionExecuting.h"
#include "Automation/CustomActionProcess.h"
#include "Automation/ProcessRunning.h"
#include "Automation/ToolPaths.h"

#include <memory>

namespace varnulo {

// Runs the command with zsh as a login shell, in a process group of its own.
class ShellCommandCustomAction : public CustomActionExecuting {
public:
    ShellCommandCustomAction(std::shared_ptr<ProcessRunning> processRunner, const ToolPaths& toolPaths, TildeExpansion expandTilde);

    CustomActionType customActionType() const override { return m_customActionType; }
    QCoro::Task<ActionResult> execute(CustomActionConfiguration action, ActionExecutionContext context,
                                      std::stop_token stopToken) override;

    CustomActionProcessDescriptor descriptor() const;

private:
    CustomActionType m_customActionType = CustomActionType::shellCommand;
    std::shared_ptr<ProcessRunning> m_processRunner;
    // Copied from ToolPaths::zsh at construction, so later changes to that ToolPaths never reach
    // it.
    QString m_programPath;
    TildeExpansion m_expandTilde;
};

} // namespace varnulo
