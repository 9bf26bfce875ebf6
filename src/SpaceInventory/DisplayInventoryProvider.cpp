/*
 * Builds display records from an optional screen list. Screens without a display UUID are skipped,
 * and the one screen whose UUID equals the given menu-bar display is flagged.
 */
#include "SpaceInventory/DisplayInventoryProvider.h"

namespace varnulo {

DisplayInventoryProvider::DisplayInventoryProvider(std::shared_ptr<ScreenListProviding> screens)
    : m_screens(std::move(screens))
{
}

QList<DisplaySnapshot> DisplayInventoryProvider::displaySnapshots(const std::optional<DisplayUUID>& activeMenuBarDisplay) const
{
    QList<DisplaySnapshot> displays;
    if (!m_screens) {
        return displays;
    }
    for (const auto& screen : m_screens->screens()) {
        if (!screen.displayUUID) {
            continue;
        }
        DisplaySnapshot display;
        display.uuid = DisplayUUID{*screen.displayUUID};
        display.localizedName = screen.localizedName;
        display.isMain = screen.isMain;
        // Compared by raw text; with no active menu-bar display, no record is flagged.
        display.isActiveMenuBarDisplay = activeMenuBarDisplay && activeMenuBarDisplay->rawValue == *screen.displayUUID;
        displays.append(display);
    }
    return displays;
}

bool DisplayInventoryProvider::screensHaveSeparateSpaces() const
{
    // With no screen list this reports separate Spaces as true.
    return m_screens ? m_screens->screensHaveSeparateSpaces() : true;
}

} // namespace varnulo
