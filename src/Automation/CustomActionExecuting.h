#pragma once

#include "Automation/ActionExecutionContext.h"
#include "Automation/ActionResult.h"
#include "Configuration/AppConfiguration.h"

#include <QCoroTask>
#include <stop_token>

namespace varnulo {

// Runs one custom action of one kind. Never fails: every problem is inside the result.
class CustomActionExecuting {
public:
    virtual ~CustomActionExecuting() = default;

    virtual CustomActionType customActionType() const = 0;
    // Main thread. `stopToken` is the calling task's cancellation.
    virtual QCoro::Task<ActionResult> execute(CustomActionConfiguration action, ActionExecutionContext context,
                                              std::stop_token stopToken) = 0;
};

} // namespace varnulo
