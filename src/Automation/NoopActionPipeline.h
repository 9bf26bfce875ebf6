#pragma once

#include "Automation/ActionPipelineRunning.h"

namespace varnulo {

// Runs nothing, for a composition that must not touch the system.
class NoopActionPipeline final : public ActionPipelineRunning {
public:
    QCoro::Task<QList<ActionResult>> runActions(DesktopConfiguration desktop, RuleRunContext context,
                                               std::stop_token token = {}) override;
};

} // namespace varnulo
