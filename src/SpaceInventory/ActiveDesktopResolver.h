/*
 * Declares a stateless resolver that turns Space inventory snapshots into an
 * ActiveDesktopResolution. It handles an automatic switch between a previous and current snapshot,
 * a manual apply, or an explicit display, and offers static helpers over maps from each display to
 * its current Space.
 */
#pragma once

#include "SpaceInventory/ActiveDesktopResolution.h"
#include "SpaceInventory/SpaceInventorySnapshot.h"

#include <QHash>
#include <QSet>

namespace varnulo {

// Decides which desktop Space rules apply to. Stateless and pure.
class ActiveDesktopResolver {
public:
    using CurrentSpaceMap = QHash<DisplayUUID, SpaceSnapshot>;

    ActiveDesktopResolution resolveAutomaticSwitch(const std::optional<SpaceInventorySnapshot>& previous,
                                                   const SpaceInventorySnapshot& current) const;
    ActiveDesktopResolution resolveManualApply(const SpaceInventorySnapshot& snapshot) const;
    ActiveDesktopResolution resolveTarget(const DisplayUUID& display, const SpaceInventorySnapshot& snapshot,
                                          ActiveDesktopReason reason) const;

    // Keyed by DisplayUUID, so the map holds at most one current Space per display.
    static CurrentSpaceMap currentSpacesByDisplay(const SpaceInventorySnapshot& snapshot);
    static QSet<DisplayUUID> changedDisplayUUIDs(const QSet<DisplayUUID>& displays, const CurrentSpaceMap& previous,
                                                 const CurrentSpaceMap& current);
};

} // namespace varnulo
