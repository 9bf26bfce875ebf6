/*
 * Completes at once and posts nothing.
 */
#include "Automation/NoopActionFailureNotifier.h"

namespace varnulo {

QCoro::Task<> NoopActionFailureNotifier::notifyFailure(ActionResult, RuleRunContext)
{
    co_return;
}

} // namespace varnulo
