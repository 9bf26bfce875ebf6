/*
 * Declares the osascript custom-action executor. It holds a process runner, the osascript path
 * from `ToolPaths` and a tilde expansion, which `AppleScriptCustomAction.cpp` combines into a
 * process descriptor.
 */
#pragma once

#include "Automation/CustomActionExecuting.h"
#include "Automation/CustomActionProcess.h"
#include "Automation/ProcessRunning.h"
#include "Automation/ToolPaths.h"

#include <memory>

namespace varnulo {

// Runs the command as AppleScript source with osascript.
class AppleScriptCustomAction : public CustomActionExecuting {
public:
    AppleScriptCustomAction(std::shared_ptr<ProcessRunning> processRunner, const ToolPaths& toolPaths, TildeExpansion expandTilde);

    CustomActionType customActionType() const override { return m_customActionType; }
    QCoro::Task<ActionResult> execute(CustomActionConfiguration action, ActionExecutionContext context,
                                      std::stop_token stopToken) override;

    CustomActionProcessDescriptor descriptor() const;

private:
    // Fixed, and this is the key `ActionPipeline` files the executor under.
    CustomActionType m_customActionType = CustomActionType::appleScript;
    std::shared_ptr<ProcessRunning> m_processRunner;
    QString m_programPath;
    TildeExpansion m_expandTilde;
};

} // namespace varnulo
