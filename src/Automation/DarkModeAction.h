/*
 * Declares the Dark Mode built-in action. It reports its type from a field fixed to darkMode and
 * hands execution to the AppleScriptBooleanActionExecutor it owns. It exposes that executor
 * read-only so its configuration can be inspected.
 */
#pragma once

#include "Automation/AppleScriptBooleanActionExecutor.h"
#include "Automation/BuiltInActionExecuting.h"
#include "Automation/ToolPaths.h"

namespace varnulo {

// Turns Dark Mode on or off.
class DarkModeAction : public BuiltInActionExecuting {
public:
    DarkModeAction(std::shared_ptr<ProcessRunning> processRunner, const ToolPaths& toolPaths);

    BuiltInActionType actionType() const override { return m_actionType; }
    QCoro::Task<ActionResult> execute(TernaryAction selection, ActionExecutionContext context,
                                      std::stop_token stopToken) override;

    const AppleScriptBooleanActionExecutor& executor() const { return m_executor; }

private:
    BuiltInActionType m_actionType = BuiltInActionType::darkMode;
    AppleScriptBooleanActionExecutor m_executor;
};

} // namespace varnulo
