#pragma once

#include "Fakes/Gate.h"
#include "SpaceInventory/SpaceInventorySnapshotProviding.h"

#include <QList>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace varnulo::test {

// Snapshot source answering scripted results; refreshes can be held until the test releases
// them, in any order.
class FakeSnapshotSource final : public SpaceInventorySnapshotProviding {
public:
    struct Pending {
        InventoryRefreshReason reason;
        std::shared_ptr<Gate> gate = std::make_shared<Gate>();
        std::optional<SpaceInventoryCaptureResult> result;
    };

    std::optional<SpaceInventorySnapshot> latest;
    std::vector<std::shared_ptr<Pending>> pending;
    QList<InventoryRefreshReason> reasons;
    bool holdRefreshes = false;
    // Answers in order, then `defaultResult`; with `repeatLastResult` the last one repeats instead.
    std::deque<SpaceInventoryCaptureResult> immediateResults;
    bool repeatLastResult = false;
    SpaceInventoryCaptureResult defaultResult;
    // Off: a refresh that is not held answers without waiting for the next event-loop turn.
    bool answerOnNextTurn = true;

    explicit FakeSnapshotSource(SpaceInventoryCaptureResult defaultResult);

    std::optional<SpaceInventorySnapshot> latestInventorySnapshot() const override;
    QCoro::Task<SpaceInventoryCaptureResult> refresh(InventoryRefreshReason reason) override;

    void release(std::size_t index, SpaceInventoryCaptureResult result);
};

} // namespace varnulo::test
