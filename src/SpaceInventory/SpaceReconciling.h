/*
 * Abstract interface that maps an application configuration and a Space inventory snapshot to a
 * ReconciliationResult, so callers can use any implementation through a virtual call.
 */
#pragma once

#include "SpaceInventory/ReconciliationResult.h"
#include "SpaceInventory/SpaceInventorySnapshot.h"

namespace varnulo {

class SpaceReconciling {
public:
    virtual ~SpaceReconciling() = default;
    virtual ReconciliationResult reconcile(const AppConfiguration& configuration,
                                           const SpaceInventorySnapshot& snapshot) const = 0;
};

} // namespace varnulo
