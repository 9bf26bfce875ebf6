#pragma once

#include "Automation/BuiltInActionExecuting.h"

namespace varnulo {

// Focus has no write path yet: it runs nothing and reports itself unavailable.
class FocusAction : public BuiltInActionExecuting {
public:
    BuiltInActionType actionType() const override { return m_actionType; }
    QCoro::Task<ActionResult> execute(TernaryAction selection, ActionExecutionContext context,
                                      std::stop_token stopToken) override;

private:
    BuiltInActionType m_actionType = BuiltInActionType::focus;
};

} // namespace varnulo
