#pragma once

#include "SpaceInventory/SpaceInventorySnapshot.h"

namespace varnulo {

class DisplayInventoryProviding {
public:
    virtual ~DisplayInventoryProviding() = default;
    // One record per screen that has a display identity, in screen order. Never fails.
    virtual QList<DisplaySnapshot> displaySnapshots(const std::optional<DisplayUUID>& activeMenuBarDisplay) const = 0;
    virtual bool screensHaveSeparateSpaces() const = 0;
};

} // namespace varnulo
