#pragma once

#include "Automation/ActionPipeline.h"
#include "Diagnostics/DiagnosticsLogging.h"

#include <memory>

namespace varnulo {

// The settings window's test run of a whole desktop: every action as in a rule run, whatever
// the desktop's mode and availability, with custom actions told that it is a preview.
class DesktopActionPreviewRunner {
public:
    DesktopActionPreviewRunner(std::shared_ptr<DiagnosticsLogging> diagnostics,
                               std::shared_ptr<ActionPipeline> actionPipeline);

    QCoro::Task<QList<ActionResult>> runPreview(DesktopConfiguration desktop, std::stop_token token = {});

    // The target a preview runs against: the desktop's own Space and last-seen place, or stand-ins.
    static ActiveDesktopTarget previewTarget(const DesktopConfiguration& desktop);

    const std::shared_ptr<ActionPipeline>& actionPipeline() const { return m_actionPipeline; }

private:
    std::shared_ptr<ActionPipeline> m_actionPipeline;
    std::shared_ptr<DiagnosticsLogging> m_diagnostics;
};

} // namespace varnulo
