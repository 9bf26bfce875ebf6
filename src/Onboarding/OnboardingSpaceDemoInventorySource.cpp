/*
 * Captures Space inventory through the shared inventory service for the onboarding demo. It keeps
 * the latest snapshot a capture produced and logs a warning when a capture yields none. Each
 * refresh returns the service's result as it came, so callers see failures too.
 */
#include "Onboarding/OnboardingSpaceDemoInventorySource.h"

#include <QPointer>

namespace varnulo {

OnboardingSpaceDemoInventorySource::OnboardingSpaceDemoInventorySource(
    std::shared_ptr<SpaceInventoryProviding> inventoryService, std::shared_ptr<DiagnosticsLogging> diagnostics)
    : m_inventoryService(std::move(inventoryService))
    , m_diagnostics(std::move(diagnostics))
{
}

QCoro::Task<SpaceInventoryCaptureResult> OnboardingSpaceDemoInventorySource::refresh(InventoryRefreshReason reason)
{
    // Local copies of the shared pointers hold the service and the logger across the co_await
    // points.
    std::shared_ptr<SpaceInventoryProviding> service = m_inventoryService;
    std::shared_ptr<DiagnosticsLogging> diagnostics = m_diagnostics;
    SpaceInventoryCaptureResult result = co_await service->captureInventory(reason);
    // A capture without a snapshot leaves the previously stored snapshot in place rather than
    // clearing it.
    if (result.snapshot()) {
        m_latestInventorySnapshot = result.snapshot();
    } else if (diagnostics) {
        // The context tags the event with the demo as its source and the refresh reason that
        // triggered it.
        const QMap<QString, QString> context{{QStringLiteral("source"), QStringLiteral("onboardingSpaceDemo")},
                                             {QStringLiteral("reason"), rawValue(reason)}};
        DiagnosticEvent event = DiagnosticEvent::now(DiagnosticLevel::warning, DiagnosticCategory::inventory,
                                                     QStringLiteral("Onboarding Spaces demo inventory capture failed."),
                                                     context);
        co_await diagnostics->log(std::move(event));
    }
    co_return result;
}

} // namespace varnulo
