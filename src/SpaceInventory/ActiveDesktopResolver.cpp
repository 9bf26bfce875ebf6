/*
 * Decides which display's current Space a run targets, from inventory snapshots.
 * resolveAutomaticSwitch compares each display's current Space between the previous and the
 * current snapshot and picks one changed display; resolveManualApply picks the menu-bar display or
 * else the main display. Both end in resolveTarget, which gives a target only for a regular
 * desktop with a known UUID, and otherwise a skip with its reason.
 */
#include "SpaceInventory/ActiveDesktopResolver.h"

#include <algorithm>

namespace varnulo {

ActiveDesktopResolver::CurrentSpaceMap ActiveDesktopResolver::currentSpacesByDisplay(const SpaceInventorySnapshot& snapshot)
{
    CurrentSpaceMap map;
    for (const auto& space : snapshot.spaces) {
        // The first Space marked current for a display wins; later ones for the same display are
        // ignored.
        if (space.isCurrentForDisplay && !map.contains(space.displayUUID)) {
            map.insert(space.displayUUID, space);
        }
    }
    return map;
}

QSet<DisplayUUID> ActiveDesktopResolver::changedDisplayUUIDs(const QSet<DisplayUUID>& displays,
                                                             const CurrentSpaceMap& previous,
                                                             const CurrentSpaceMap& current)
{
    QSet<DisplayUUID> changed;
    for (const auto& display : displays) {
        const auto before = previous.constFind(display);
        const auto after = current.constFind(display);
        const bool hadBefore = before != previous.constEnd();
        const bool hasAfter = after != current.constEnd();
        if (!hadBefore && !hasAfter) {
            continue;
        }
        // A display whose current Space appeared or disappeared counts as changed.
        if (hadBefore != hasAfter) {
            changed.insert(display);
            continue;
        }
        // Only the UUID, managed ID and kind are compared; a change of order alone is not a
        // switch.
        if (before->uuid != after->uuid || before->managedSpaceID != after->managedSpaceID || before->kind != after->kind) {
            changed.insert(display);
        }
    }
    return changed;
}

ActiveDesktopResolution ActiveDesktopResolver::resolveAutomaticSwitch(const std::optional<SpaceInventorySnapshot>& previous,
                                                                      const SpaceInventorySnapshot& current) const
{
    // Without a previous snapshot nothing is compared, so the first capture never starts an
    // automatic run.
    if (!previous) {
        return ActiveDesktopResolution::skipped(SpaceMonitorSkip::noChangeDetected());
    }
    const CurrentSpaceMap previousMap = currentSpacesByDisplay(*previous);
    const CurrentSpaceMap currentMap = currentSpacesByDisplay(current);
    QSet<DisplayUUID> displays;
    for (auto it = previousMap.constBegin(); it != previousMap.constEnd(); ++it) {
        displays.insert(it.key());
    }
    for (auto it = currentMap.constBegin(); it != currentMap.constEnd(); ++it) {
        displays.insert(it.key());
    }
    const QSet<DisplayUUID> changed = changedDisplayUUIDs(displays, previousMap, currentMap);
    if (changed.isEmpty()) {
        return ActiveDesktopResolution::skipped(SpaceMonitorSkip::noChangeDetected());
    }

    std::optional<DisplayUUID> chosen;
    // Example: displays X and Y both changed and the menu bar is on Y, so Y is chosen; with the
    // menu bar on neither, the main display wins if it changed, else the lowest UUID text.
    if (changed.size() == 1) {
        chosen = *changed.constBegin();
    } else if (current.activeMenuBarDisplayUUID && changed.contains(*current.activeMenuBarDisplayUUID)) {
        chosen = current.activeMenuBarDisplayUUID;
    } else {
        const auto main = std::find_if(current.displays.cbegin(), current.displays.cend(),
                                       [](const DisplaySnapshot& display) { return display.isMain; });
        if (main != current.displays.cend() && changed.contains(main->uuid)) {
            chosen = main->uuid;
        } else {
            // Plain code-point order of the UUID texts.
            chosen = *std::min_element(changed.cbegin(), changed.cend(), [](const DisplayUUID& a, const DisplayUUID& b) {
                return QString::compare(a.rawValue, b.rawValue, Qt::CaseSensitive) < 0;
            });
        }
    }
    // changed is not empty here, so every branch above has set chosen.
    return resolveTarget(*chosen, current, ActiveDesktopReason::automaticSwitch);
}

ActiveDesktopResolution ActiveDesktopResolver::resolveManualApply(const SpaceInventorySnapshot& snapshot) const
{
    if (snapshot.activeMenuBarDisplayUUID) {
        // The menu-bar display is used only when the snapshot lists it; otherwise the first
        // display marked main is used.
        const bool listed = std::any_of(snapshot.displays.cbegin(), snapshot.displays.cend(),
                                        [&](const DisplaySnapshot& display) {
                                            return display.uuid == *snapshot.activeMenuBarDisplayUUID;
                                        });
        if (listed) {
            return resolveTarget(*snapshot.activeMenuBarDisplayUUID, snapshot, ActiveDesktopReason::manualApply);
        }
    }
    for (const auto& display : snapshot.displays) {
        if (display.isMain) {
            return resolveTarget(display.uuid, snapshot, ActiveDesktopReason::manualApply);
        }
    }
    // No listed menu-bar display and no main display: nothing to resolve.
    return ActiveDesktopResolution::skipped(SpaceMonitorSkip::unresolvedActiveDesktop());
}

ActiveDesktopResolution ActiveDesktopResolver::resolveTarget(const DisplayUUID& display,
                                                             const SpaceInventorySnapshot& snapshot,
                                                             ActiveDesktopReason reason) const
{
    const CurrentSpaceMap map = currentSpacesByDisplay(snapshot);
    const auto found = map.constFind(display);
    if (found == map.constEnd()) {
        // The display has no Space marked current in this snapshot.
        return ActiveDesktopResolution::skipped(SpaceMonitorSkip::unresolvedActiveDesktop());
    }
    const SpaceSnapshot& space = *found;
    if (space.kind != SpaceKind::regularDesktop) {
        // Any kind other than a regular desktop is skipped, even with a known UUID.
        return ActiveDesktopResolution::skipped(SpaceMonitorSkip::unsupportedSpaceKind());
    }
    if (!space.uuid) {
        // A regular desktop whose UUID was not read cannot be matched to a configuration.
        return ActiveDesktopResolution::skipped(SpaceMonitorSkip::unresolvedActiveDesktop());
    }
    ActiveDesktopTarget target;
    target.spaceUUID = *space.uuid;
    target.displayUUID = display;
    target.globalRegularDesktopOrder = space.globalRegularDesktopOrder;
    target.displayOrder = space.displayOrder;
    target.reason = reason;
    return ActiveDesktopResolution::resolved(std::move(target));
}

} // namespace varnulo
