#pragma once

#include "SpaceInventory/SpaceInventorySnapshot.h"

#include <QList>

namespace varnulo {

// One Space as the window server lists it.
struct SkyLightSpace {
    std::optional<SpaceUUID> uuid;
    std::optional<ManagedSpaceID> managedSpaceID;
    SpaceKind kind = SpaceKind::unknown;
    qint64 displayOrder = 0; // 1 + index in its display's list

    bool operator==(const SkyLightSpace&) const = default;
};

// One display as the window server lists it.
struct SkyLightDisplaySpaces {
    DisplayUUID displayIdentifier;
    std::optional<ManagedSpaceID> currentManagedSpaceID;
    std::optional<SpaceUUID> currentSpaceUUID;
    QList<SkyLightSpace> spaces;

    bool operator==(const SkyLightDisplaySpaces&) const = default;
};

} // namespace varnulo
