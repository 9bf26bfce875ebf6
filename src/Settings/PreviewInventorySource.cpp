/*
 * Answers each refresh from the held snapshot and ignores the reason. Without a snapshot it builds
 * an underlying-kind failure, and it never stores anything.
 */
#include "Settings/PreviewInventorySource.h"

namespace varnulo {

PreviewInventorySource::PreviewInventorySource(std::optional<SpaceInventorySnapshot> snapshot)
    : m_snapshot(std::move(snapshot))
{
}

QCoro::Task<SpaceInventoryCaptureResult> PreviewInventorySource::refresh(InventoryRefreshReason)
{
    if (m_snapshot) {
        co_return SpaceInventoryCaptureResult::success(*m_snapshot);
    }
    SpaceInventoryFailure failure;
    failure.kind = SpaceInventoryFailureKind::underlying;
    failure.message = QStringLiteral("Preview inventory is unavailable.");
    co_return SpaceInventoryCaptureResult::failure(failure);
}

} // namespace varnulo
