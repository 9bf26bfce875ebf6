/*
 * Completes at once with an empty result list.
 */
#include "Automation/NoopActionPipeline.h"

namespace varnulo {

QCoro::Task<QList<ActionResult>> NoopActionPipeline::runActions(DesktopConfiguration, RuleRunContext, std::stop_token)
{
    co_return QList<ActionResult>{};
}

} // namespace varnulo
