#pragma once

#include "Automation/BuiltInActionExecuting.h"
#include "Automation/ProcessRunning.h"
#include "Automation/ToolPaths.h"

#include <memory>

namespace varnulo {

// Switches Stage Manager with one AppleScript that reads, writes and re-reads its defaults key
// (domain and key from the built-in table); an empty read-back is confirmed with the defaults
// tool itself.
class StageManagerAction : public BuiltInActionExecuting {
public:
    StageManagerAction(std::shared_ptr<ProcessRunning> processRunner, const ToolPaths& toolPaths);

    BuiltInActionType actionType() const override { return m_actionType; }
    QCoro::Task<ActionResult> execute(TernaryAction selection, ActionExecutionContext context,
                                      std::stop_token stopToken) override;

    // `desiredMode` 1 turns Stage Manager on, 0 off. The script prints the value read back.
    static QString makeScript(int desiredMode);

private:
    BuiltInActionType m_actionType = BuiltInActionType::stageManager;
    std::shared_ptr<ProcessRunning> m_processRunner;
    QString m_osascriptPath;
    QString m_defaultsPath;
};

} // namespace varnulo
