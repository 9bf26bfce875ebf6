#pragma once

#include "SpaceInventory/SpaceInventorySnapshotProviding.h"

namespace varnulo {

// A fixed snapshot, or none; a refresh captures nothing and never changes it.
class PreviewInventorySource : public SpaceInventorySnapshotProviding {
public:
    explicit PreviewInventorySource(std::optional<SpaceInventorySnapshot> snapshot = std::nullopt);

    void setLatestInventorySnapshot(std::optional<SpaceInventorySnapshot> snapshot) { m_snapshot = std::move(snapshot); }

    std::optional<SpaceInventorySnapshot> latestInventorySnapshot() const override { return m_snapshot; }
    // Success with the stored snapshot; without one a failure "Preview inventory is unavailable.".
    QCoro::Task<SpaceInventoryCaptureResult> refresh(InventoryRefreshReason reason) override;

private:
    std::optional<SpaceInventorySnapshot> m_snapshot;
};

} // namespace varnulo
