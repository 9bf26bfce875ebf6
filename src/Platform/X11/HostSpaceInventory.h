#pragma once

#include "SpaceInventory/PlatformNotificationSource.h"
#include "SpaceInventory/SpaceInventoryService.h"

#include <memory>

namespace varnulo {

// The inventory service with this host's collaborators: the EWMH desktops as the window
// server's Spaces, Qt's screens, and the Spaces preferences reader without a defaults domain.
// The desktops' managed numbers are kept in `desktopNumbersPath`.
std::shared_ptr<SpaceInventoryService> makeHostSpaceInventoryService(const QString& desktopNumbersPath);

// The two notifications the Space monitor observes on this host.
std::shared_ptr<PlatformNotificationSource> makeHostActiveSpaceNotifications();
std::shared_ptr<PlatformNotificationSource> makeHostScreenParameterNotifications();

} // namespace varnulo
