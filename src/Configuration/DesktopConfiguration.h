#pragma once

#include "Configuration/BuiltInActionConfiguration.h"
#include "Configuration/CustomActionConfiguration.h"
#include "Configuration/DesktopAvailability.h"
#include "Configuration/DesktopConfigurationID.h"
#include "Configuration/DesktopMode.h"
#include "Configuration/DesktopOrderKey.h"
#include "Configuration/DisplayUUID.h"
#include "Configuration/SpaceUUID.h"

#include <QList>
#include <QString>

#include <optional>

namespace varnulo {

// One managed desktop; identified by `id`.
struct DesktopConfiguration {
    DesktopConfigurationID id;
    // The Space this desktop is tied to; none while it is not tied to one.
    std::optional<SpaceUUID> spaceUUID;
    std::optional<DesktopOrderKey> fallbackOrderKey;
    std::optional<DisplayUUID> lastSeenDisplayUUID;
    // Last seen 1-based position among the regular desktops of all displays.
    std::optional<qint64> lastSeenGlobalOrder;
    // Last seen 1-based position on its display.
    std::optional<qint64> lastSeenDisplayOrder;
    DesktopAvailability availability = DesktopAvailability::live;
    QString name;
    DesktopMode mode = DesktopMode::doNothing;
    BuiltInActionConfiguration builtInActions;
    // In run order.
    QList<CustomActionConfiguration> customActions;

    friend bool operator==(const DesktopConfiguration&, const DesktopConfiguration&) = default;
};

} // namespace varnulo
