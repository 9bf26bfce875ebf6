#pragma once

#include "SpaceInventory/ActiveDesktopResolution.h"
#include "SpaceInventory/InventoryRefreshReason.h"
#include "SpaceInventory/SpaceInventorySnapshot.h"

namespace varnulo {

// What the Space monitor hands to its consumer.
struct SpaceMonitorEvent {
    enum class Kind {
        inventoryRefreshed,   // snapshot
        activeDesktopChanged, // target (automaticSwitch) and snapshot
        manualApplyRequested, // target (manualApply) and snapshot
        skipped,              // skip, and the capture's reason
    };

    Kind kind = Kind::skipped;
    std::optional<SpaceInventorySnapshot> snapshot;
    std::optional<ActiveDesktopTarget> target;
    std::optional<SpaceMonitorSkip> skip;
    // activeDesktopChanged: how many desktop changes the monitor had noticed when the capture of
    // `snapshot` began (see SpaceMonitor::desktopChangesSeen).
    std::optional<quint64> changesSeenBeforeCapture;
    // skipped: why the capture was made (a switch, a screen change, ...).
    std::optional<InventoryRefreshReason> reason;

    static SpaceMonitorEvent inventoryRefreshed(SpaceInventorySnapshot snapshot)
    {
        return {Kind::inventoryRefreshed, std::move(snapshot), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    }
    static SpaceMonitorEvent activeDesktopChanged(ActiveDesktopTarget target, SpaceInventorySnapshot snapshot,
                                                  quint64 changesSeenBeforeCapture)
    {
        return {Kind::activeDesktopChanged, std::move(snapshot), std::move(target), std::nullopt, changesSeenBeforeCapture,
                std::nullopt};
    }
    static SpaceMonitorEvent manualApplyRequested(ActiveDesktopTarget target, SpaceInventorySnapshot snapshot)
    {
        return {Kind::manualApplyRequested, std::move(snapshot), std::move(target), std::nullopt, std::nullopt, std::nullopt};
    }
    static SpaceMonitorEvent skipped(SpaceMonitorSkip skip, std::optional<InventoryRefreshReason> reason = std::nullopt)
    {
        return {Kind::skipped, std::nullopt, std::nullopt, std::move(skip), std::nullopt, reason};
    }
};

} // namespace varnulo
