#pragma once

#include "SpaceInventory/InventoryRefreshReason.h"
#include "SpaceInventory/SpaceInventoryCaptureResult.h"

#include <QCoroTask>

namespace varnulo {

// The latest snapshot and an awaited refresh; main thread only.
class SpaceInventorySnapshotProviding {
public:
    virtual ~SpaceInventorySnapshotProviding() = default;
    virtual std::optional<SpaceInventorySnapshot> latestInventorySnapshot() const = 0;
    // Never throws: every failure is a value.
    virtual QCoro::Task<SpaceInventoryCaptureResult> refresh(InventoryRefreshReason reason) = 0;
};

} // namespace varnulo
