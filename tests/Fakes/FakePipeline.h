#pragma once

#include "Automation/ActionPipelineRunning.h"

#include <QList>
#include <QStringList>

#include <chrono>
#include <optional>

namespace varnulo::test {

// Records every run and answers with the given results.
class FakePipeline final : public ActionPipelineRunning {
public:
    struct Call {
        DesktopConfiguration desktop;
        RuleRunContext context;
        std::stop_token token;
    };
    QList<ActionResult> results;
    QList<Call> calls;
    // While set, a run waits until its token is stopped and then reports every result as cancelled
    // (or `resultsAfterCancellation` when given), after lingering as long as asked, as a child
    // that takes its grace period to end would.
    bool waitForCancellation = false;
    std::optional<QList<ActionResult>> resultsAfterCancellation;
    std::chrono::milliseconds lingerAfterCancellation{0};
    bool sawStopRequest = false;
    // "start <n>" and "end <n>" per call, n counting calls from 1.
    QStringList timeline;

    QCoro::Task<QList<ActionResult>> runActions(DesktopConfiguration desktop, RuleRunContext context,
                                               std::stop_token token) override;
};

} // namespace varnulo::test
