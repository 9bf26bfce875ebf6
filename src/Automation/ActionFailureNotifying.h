#pragma once

#include "Automation/ActionResult.h"
#include "SpaceInventory/RuleRunContext.h"

#include <QCoroTask>

namespace varnulo {

// Tells the user about one failed action of a rule run. Never throws.
class ActionFailureNotifying {
public:
    virtual ~ActionFailureNotifying() = default;
    virtual QCoro::Task<> notifyFailure(ActionResult result, RuleRunContext context) = 0;
};

} // namespace varnulo
