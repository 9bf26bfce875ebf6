#pragma once

#include "ReplyGate.h"
#include "SpaceInventory/SpaceInventorySnapshotProviding.h"

#include <QList>

namespace varnulo::test {

// An inventory source whose refreshes give a chosen result, held until released when `hold` is set.
class HeldInventorySource : public SpaceInventorySnapshotProviding {
public:
    std::optional<SpaceInventorySnapshot> snapshot;
    SpaceInventoryCaptureResult result;
    bool hold = false;
    ReplyGate gate;
    QList<InventoryRefreshReason> reasons;
    int delivered = 0;

    std::optional<SpaceInventorySnapshot> latestInventorySnapshot() const override { return snapshot; }
    QCoro::Task<SpaceInventoryCaptureResult> refresh(InventoryRefreshReason reason) override
    {
        reasons.append(reason);
        const SpaceInventoryCaptureResult answer = result;
        if (hold) {
            co_await gate.hold();
        }
        ++delivered;
        co_return answer;
    }
};

} // namespace varnulo::test
