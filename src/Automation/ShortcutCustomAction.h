/*
 * Declares the Shortcut custom action: it keeps the process runner, the shortcuts tool path from
 * ToolPaths and the tilde expansion, and builds its process description on each call.
 */
#pragma once

#include "Automation/CustomActionExecuting.h"
#include "Automation/CustomActionProcess.h"
#include "Automation/ProcessRunning.h"
#include "Automation/ToolPaths.h"

#include <memory>

namespace varnulo {

// Runs the Shortcut named by the command.
class ShortcutCustomAction : public CustomActionExecuting {
public:
    ShortcutCustomAction(std::shared_ptr<ProcessRunning> processRunner, const ToolPaths& toolPaths, TildeExpansion expandTilde);

    CustomActionType customActionType() const override { return m_customActionType; }
    QCoro::Task<ActionResult> execute(CustomActionConfiguration action, ActionExecutionContext context,
                                      std::stop_token stopToken) override;

    CustomActionProcessDescriptor descriptor() const;

private:
    CustomActionType m_customActionType = CustomActionType::shortcut;
    std::shared_ptr<ProcessRunning> m_processRunner;
    // Copied from ToolPaths::shortcuts at construction.
    QString m_programPath;
    TildeExpansion m_expandTilde;
};

} // namespace varnulo
