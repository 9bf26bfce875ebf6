#pragma once

#include "Automation/ActionResult.h"
#include "Configuration/DesktopConfiguration.h"
#include "SpaceInventory/RuleRunContext.h"

#include <QCoroTask>
#include <QList>

#include <stop_token>

namespace varnulo {

// Runs one desktop's actions, one at a time, and returns one result per action considered,
// in execution order. Never throws. A stop request on `token` is the cancellation of the
// calling task: the actions still to run report it in their results.
class ActionPipelineRunning {
public:
    virtual ~ActionPipelineRunning() = default;
    virtual QCoro::Task<QList<ActionResult>> runActions(DesktopConfiguration desktop, RuleRunContext context,
                                                       std::stop_token token = {}) = 0;
};

} // namespace varnulo
