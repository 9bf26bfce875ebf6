#pragma once

#include "SpaceInventory/InventoryRefreshReason.h"
#include "SpaceInventory/SpaceInventoryCaptureResult.h"

#include <QCoroTask>

namespace varnulo {

// Performs one capture of the live Spaces; never throws.
class SpaceInventoryProviding {
public:
    virtual ~SpaceInventoryProviding() = default;
    virtual QCoro::Task<SpaceInventoryCaptureResult> captureInventory(InventoryRefreshReason reason) = 0;
};

} // namespace varnulo
