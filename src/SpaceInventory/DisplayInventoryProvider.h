#pragma once

#include "SpaceInventory/DisplayInventoryProviding.h"
#include "SpaceInventory/ScreenListProviding.h"

#include <memory>

namespace varnulo {

// Turns the screen list into display records. Without a screen list there are no displays.
class DisplayInventoryProvider : public DisplayInventoryProviding {
public:
    explicit DisplayInventoryProvider(std::shared_ptr<ScreenListProviding> screens = nullptr);

    QList<DisplaySnapshot> displaySnapshots(const std::optional<DisplayUUID>& activeMenuBarDisplay) const override;
    bool screensHaveSeparateSpaces() const override;

private:
    std::shared_ptr<ScreenListProviding> m_screens;
};

} // namespace varnulo
