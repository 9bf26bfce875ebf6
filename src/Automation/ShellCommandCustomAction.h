#pragma once

#include "Automation/CustomActionExecuting.h"
#include "Automation/CustomActionProcess.h"
#include "Automation/ProcessRunning.h"

#include <memory>

namespace varnulo {

// Runs the command with zsh as a login shell, in a process group of its own.
class ShellCommandCustomAction : public CustomActionExecuting {
public:
    explicit ShellCommandCustomAction(std::shared_ptr<ProcessRunning> processRunner);

    CustomActionType customActionType() const override { return m_customActionType; }
    QCoro::Task<ActionResult> execute(CustomActionConfiguration action, ActionExecutionContext context,
                                      std::stop_token stopToken) override;

    CustomActionProcessDescriptor descriptor() const;

private:
    CustomActionType m_customActionType = CustomActionType::shellCommand;
    std::shared_ptr<ProcessRunning> m_processRunner;
};

} // namespace varnulo
