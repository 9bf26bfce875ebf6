#pragma once

#include "Automation/ActionFailureNotifying.h"

namespace varnulo {

// Posts nothing, for a composition that must not notify.
class NoopActionFailureNotifier final : public ActionFailureNotifying {
public:
    QCoro::Task<> notifyFailure(ActionResult result, RuleRunContext context) override;
};

} // namespace varnulo
