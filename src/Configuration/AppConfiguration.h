#pragma once

// The configuration document and every type it is made of.
#include "Configuration/BuiltInActionConfiguration.h"
#include "Configuration/CustomActionConfiguration.h"
#include "Configuration/CustomActionEnvironmentVariable.h"
#include "Configuration/CustomActionRunCondition.h"
#include "Configuration/CustomActionType.h"
#include "Configuration/DesktopAvailability.h"
#include "Configuration/DesktopConfiguration.h"
#include "Configuration/DesktopConfigurationID.h"
#include "Configuration/DesktopMode.h"
#include "Configuration/DesktopOrderKey.h"
#include "Configuration/DisplayUUID.h"
#include "Configuration/ManagedSpaceID.h"
#include "Configuration/MenuBarDisplayMode.h"
#include "Configuration/SpaceUUID.h"
#include "Configuration/TernaryAction.h"

#include <QList>

namespace varnulo {

// The configuration document. A default-constructed value is the empty configuration
// (schema version 1, no desktops).
struct AppConfiguration {
    static constexpr qint64 supportedSchemaVersion = 1;

    qint64 schemaVersion = supportedSchemaVersion;
    // In stored order.
    QList<DesktopConfiguration> desktops;

    friend bool operator==(const AppConfiguration&, const AppConfiguration&) = default;
};

} // namespace varnulo
