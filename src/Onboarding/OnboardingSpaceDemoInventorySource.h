/*
 * Declares the onboarding demo's snapshot provider. It wraps a Space inventory service and a
 * diagnostics logger, and caches the last snapshot a refresh captured.
 */
#pragma once

#include "Diagnostics/DiagnosticsLogging.h"
#include "SpaceInventory/SpaceInventoryProviding.h"
#include "SpaceInventory/SpaceInventorySnapshotProviding.h"

#include <memory>

namespace varnulo {

// The demo's own inventory source: it only captures, and never reconciles or saves anything.
class OnboardingSpaceDemoInventorySource final : public SpaceInventorySnapshotProviding {
public:
    OnboardingSpaceDemoInventorySource(std::shared_ptr<SpaceInventoryProviding> inventoryService,
                                       std::shared_ptr<DiagnosticsLogging> diagnostics);

    // Empty until a refresh succeeds. After that it holds the most recent successful capture, even
    // if later refreshes fail.
    std::optional<SpaceInventorySnapshot> latestInventorySnapshot() const override { return m_latestInventorySnapshot; }
    QCoro::Task<SpaceInventoryCaptureResult> refresh(InventoryRefreshReason reason) override;

private:
    std::shared_ptr<SpaceInventoryProviding> m_inventoryService;
    // May be null; failed captures then go unlogged.
    std::shared_ptr<DiagnosticsLogging> m_diagnostics;
    // Written only by refresh, and only with a present snapshot.
    std::optional<SpaceInventorySnapshot> m_latestInventorySnapshot;
};

} // namespace varnulo
