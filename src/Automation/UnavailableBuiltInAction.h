#pragma once

#include "Automation/BuiltInActionExecuting.h"

namespace varnulo {

// A behaviour without a write path (Focus): it runs nothing and reports itself unavailable.
class UnavailableBuiltInAction : public BuiltInActionExecuting {
public:
    explicit UnavailableBuiltInAction(BuiltInActionType type);

    BuiltInActionType actionType() const override { return m_actionType; }
    QCoro::Task<ActionResult> execute(TernaryAction selection, ActionExecutionContext context,
                                      std::stop_token stopToken) override;

private:
    BuiltInActionType m_actionType;
};

} // namespace varnulo
