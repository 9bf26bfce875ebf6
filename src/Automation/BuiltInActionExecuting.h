#pragma once

#include "Automation/ActionExecutionContext.h"
#include "Automation/ActionResult.h"
#include "Automation/BuiltInActionType.h"
#include "Configuration/AppConfiguration.h"

#include <QCoroTask>
#include <stop_token>

namespace varnulo {

// Applies one built-in system behaviour. Never fails: every problem is inside the result.
class BuiltInActionExecuting {
public:
    virtual ~BuiltInActionExecuting() = default;

    virtual BuiltInActionType actionType() const = 0;
    // Main thread. `stopToken` is the calling task's cancellation.
    virtual QCoro::Task<ActionResult> execute(TernaryAction selection, ActionExecutionContext context,
                                              std::stop_token stopToken) = 0;
};

} // namespace varnulo
