#pragma once

#include "SpaceInventory/ActiveDesktopResolution.h"
#include "SpaceInventory/SpaceInventorySnapshot.h"

namespace varnulo {

// What the Space monitor hands to its consumer.
struct SpaceMonitorEvent {
    enum class Kind {
        inventoryRefreshed,   // snapshot
        activeDesktopChanged, // target (automaticSwitch) and snapshot
        manualApplyRequested, // target (manualApply) and snapshot
        skipped,              // skip
    };

    Kind kind = Kind::skipped;
    std::optional<SpaceInventorySnapshot> snapshot;
    std::optional<ActiveDesktopTarget> target;
    std::optional<SpaceMonitorSkip> skip;

    static SpaceMonitorEvent inventoryRefreshed(SpaceInventorySnapshot snapshot)
    {
        return {Kind::inventoryRefreshed, std::move(snapshot), std::nullopt, std::nullopt};
    }
    static SpaceMonitorEvent activeDesktopChanged(ActiveDesktopTarget target, SpaceInventorySnapshot snapshot)
    {
        return {Kind::activeDesktopChanged, std::move(snapshot), std::move(target), std::nullopt};
    }
    static SpaceMonitorEvent manualApplyRequested(ActiveDesktopTarget target, SpaceInventorySnapshot snapshot)
    {
        return {Kind::manualApplyRequested, std::move(snapshot), std::move(target), std::nullopt};
    }
    static SpaceMonitorEvent skipped(SpaceMonitorSkip skip)
    {
        return {Kind::skipped, std::nullopt, std::nullopt, std::move(skip)};
    }
};

} // namespace varnulo
