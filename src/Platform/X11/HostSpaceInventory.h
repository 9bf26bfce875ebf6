#pragma once

#include "SpaceInventory/PlatformNotificationSource.h"
#include "SpaceInventory/SpaceInventoryService.h"

#include <memory>

namespace varnulo {

class X11DesktopNumbering;

// The inventory service with this host's collaborators: the EWMH desktops as the window
// server's Spaces, Qt's screens, and the Spaces preferences reader without a defaults domain.
// Every service of the process shares one numbering, so no two hand out the same number.
std::shared_ptr<SpaceInventoryService> makeHostSpaceInventoryService(std::shared_ptr<X11DesktopNumbering> numbering);

// The notifications the Space monitor observes on this host.
std::shared_ptr<PlatformNotificationSource> makeHostActiveSpaceNotifications();
std::shared_ptr<PlatformNotificationSource> makeHostScreenParameterNotifications();
// Desktops renamed, added or removed without a switch.
std::shared_ptr<PlatformNotificationSource> makeHostDesktopLayoutNotifications();

} // namespace varnulo
