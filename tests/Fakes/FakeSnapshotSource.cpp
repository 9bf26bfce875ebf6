/*
 * Answers inventory refreshes from scripted results. Every refresh appends a Pending entry, whose
 * index is what release takes. A held refresh waits on the entry's gate until release sets its
 * result and opens it, while an unheld one takes the next immediate result or the default.
 */
#include "Fakes/FakeSnapshotSource.h"

#include "Support/EventLoopPost.h"

namespace varnulo::test {

FakeSnapshotSource::FakeSnapshotSource(SpaceInventoryCaptureResult defaultResult)
    : defaultResult(std::move(defaultResult))
{
}

std::optional<SpaceInventorySnapshot> FakeSnapshotSource::latestInventorySnapshot() const
{
    return latest;
}

QCoro::Task<SpaceInventoryCaptureResult> FakeSnapshotSource::refresh(InventoryRefreshReason reason)
{
    reasons.append(reason);
    // Shared, so release can fill the entry while the refresh waits on it.
    auto entry = std::make_shared<Pending>();
    entry->reason = reason;
    pending.push_back(entry);
    if (holdRefreshes) {
        co_await entry->gate->wait();
    } else {
        if (answerOnNextTurn) {
            co_await nextTurn();
        }
        if (!immediateResults.empty()) {
            entry->result = immediateResults.front();
            // With repeatLastResult the last one stays: A, then B, then B on every later refresh.
            // Without it the order is A, B, then defaultResult.
            if (!repeatLastResult || immediateResults.size() > 1) {
                immediateResults.pop_front();
            }
        }
    }
    if (!entry->result) {
        // Also covers a held entry whose gate was opened without a result.
        entry->result = defaultResult;
    }
    co_return SpaceInventoryCaptureResult(*entry->result);
}

void FakeSnapshotSource::release(std::size_t index, SpaceInventoryCaptureResult result)
{
    // The result is set before the gate opens, so the resumed refresh finds it; an index beyond
    // pending throws out_of_range from at.
    pending.at(index)->result = std::move(result);
    pending.at(index)->gate->open();
}

} // namespace varnulo::test
