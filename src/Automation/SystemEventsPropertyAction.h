#pragma once

#include "Automation/BuiltInActionExecuting.h"
#include "Automation/BuiltInBehaviour.h"
#include "Automation/ProcessRunning.h"
#include "Automation/ToolPaths.h"

#include <memory>

namespace varnulo {

// Sets one Boolean property of System Events with osascript, then reads it back to verify: the
// Dock, menu-bar and Dark Mode behaviours, each as its row of the built-in table describes it.
class SystemEventsPropertyAction : public BuiltInActionExecuting {
public:
    SystemEventsPropertyAction(BuiltInActionType type, std::shared_ptr<ProcessRunning> processRunner,
                               const ToolPaths& toolPaths);

    BuiltInActionType actionType() const override { return m_behaviour.type; }
    // Main thread. Works on copies, so the action may be destroyed meanwhile.
    QCoro::Task<ActionResult> execute(TernaryAction selection, ActionExecutionContext context,
                                      std::stop_token stopToken) override;

    const BuiltInBehaviour& behaviour() const { return m_behaviour; }

private:
    BuiltInBehaviour m_behaviour;
    std::shared_ptr<ProcessRunning> m_processRunner;
    QString m_osascriptPath;
};

} // namespace varnulo
