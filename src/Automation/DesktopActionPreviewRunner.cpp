#include "Automation/DesktopActionPreviewRunner.h"
#include "Support/UuidText.h"

#include <algorithm>

namespace varnulo {

DesktopActionPreviewRunner::DesktopActionPreviewRunner(std::shared_ptr<DiagnosticsLogging> diagnostics,
                                                       std::shared_ptr<ActionPipeline> actionPipeline)
    : m_actionPipeline(std::move(actionPipeline)),
      m_diagnostics(std::move(diagnostics))
{
}

// A desktop with no stored Space gets "preview-" followed by its configuration id. Display order
// falls back from the last-seen order to the fallback key's order and finally to 1.
ActiveDesktopTarget DesktopActionPreviewRunner::previewTarget(const DesktopConfiguration& desktop)
{
    ActiveDesktopTarget target;
    target.spaceUUID = desktop.spaceUUID ? *desktop.spaceUUID
                                         : SpaceUUID{QStringLiteral("preview-") + uuidText(desktop.id.rawValue)};
    target.displayUUID = desktop.lastSeenDisplayUUID ? *desktop.lastSeenDisplayUUID
                                                     : DisplayUUID{QStringLiteral("preview-display")};
    target.globalRegularDesktopOrder = desktop.lastSeenGlobalOrder;
    if (desktop.lastSeenDisplayOrder) {
        target.displayOrder = *desktop.lastSeenDisplayOrder;
    } else if (desktop.fallbackOrderKey) {
        target.displayOrder = desktop.fallbackOrderKey->displayOrder;
    } else {
        target.displayOrder = 1;
    }
    target.reason = ActiveDesktopReason::manualApply;
    return target;
}

QCoro::Task<QList<ActionResult>> DesktopActionPreviewRunner::runPreview(DesktopConfiguration desktop,
                                                                        std::stop_token token)
{
    // Local copies of the shared pointers keep the pipeline and logger alive across the awaits
    // below.
    const auto pipeline = m_actionPipeline;
    const auto diagnostics = m_diagnostics;

    RuleRunContext context;
    // Each preview gets a new run id, which is also logged so the run can be matched to its
    // results.
    context.runID = QUuid::createUuid();
    context.target = previewTarget(desktop);
    context.desktopConfigurationID = desktop.id;
    context.startedAt = QDateTime::currentDateTimeUtc();
    context.trigger = ActiveDesktopReason::manualApply;

    const QList<ActionResult> results = co_await pipeline->runActions(desktop, context, true, token);

    // Counts results whose status isFailure reports as a failure. Skipped or successful actions do
    // not count.
    const auto failedCount = std::count_if(results.cbegin(), results.cend(),
                                           [](const ActionResult& result) { return isFailure(result.status); });
    if (diagnostics) {
        DiagnosticEvent event;
        event.timestamp = QDateTime::currentDateTimeUtc();
        // For 4 results with 1 failure the event is logged at error level with actionCount "4" and
        // failedActionCount "1".
        event.level = failedCount == 0 ? DiagnosticLevel::info : DiagnosticLevel::error;
        event.category = DiagnosticCategory::action;
        event.message = QStringLiteral("Desktop action preview finished.");
        event.context = {
            {QStringLiteral("runID"), uuidText(context.runID)},
            {QStringLiteral("desktopConfigurationID"), uuidText(desktop.id.rawValue)},
            {QStringLiteral("desktopName"), desktop.name},
            {QStringLiteral("isPreview"), QStringLiteral("true")},
            {QStringLiteral("actionCount"), QString::number(results.size())},
            {QStringLiteral("failedActionCount"), QString::number(failedCount)},
        };
        co_await diagnostics->log(std::move(event));
    }
    co_return results;
}

} // namespace varnulo
