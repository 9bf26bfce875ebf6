/*
 * Builds this host's Space inventory service and the notification sources that go with it. The
 * service joins three collaborators: an X11 Spaces client that uses the caller's desktop
 * numbering, a Spaces preferences reader whose defaults domain source never finds a domain, and a
 * display inventory over Qt's screens. Each notification factory builds a new notifier on every
 * call, with nothing shared between calls.
 */
#include "Platform/X11/HostSpaceInventory.h"

#include "Platform/X11/EmptyDefaultsDomainSource.h"
#include "Platform/X11/QtScreenList.h"
#include "Platform/X11/QtScreenParametersNotifier.h"
#include "Platform/X11/X11ActiveSpaceNotifier.h"
#include "Platform/X11/X11DesktopLayoutNotifier.h"
#include "Platform/X11/X11DesktopNumbering.h"
#include "Platform/X11/X11SpacesClient.h"
#include "SpaceInventory/DisplayInventoryProvider.h"
#include "SpaceInventory/SpacePlistReader.h"

namespace varnulo {

std::shared_ptr<SpaceInventoryService> makeHostSpaceInventoryService(std::shared_ptr<X11DesktopNumbering> numbering)
{
    return std::make_shared<SpaceInventoryService>(
        std::make_shared<X11SpacesClient>(nullptr, std::nullopt, std::move(numbering)),
        std::make_shared<SpacePlistReader>(SpacePlistReader::defaultPlistPath(), std::make_shared<EmptyDefaultsDomainSource>()),
        std::make_shared<DisplayInventoryProvider>(std::make_shared<QtScreenList>()));
}

// No display name is passed, so the notifier uses its default display; the caller keeps the
// returned pointer alive for as long as it observes.
std::shared_ptr<PlatformNotificationSource> makeHostActiveSpaceNotifications()
{
    return std::make_shared<X11ActiveSpaceNotifier>();
}

std::shared_ptr<PlatformNotificationSource> makeHostScreenParameterNotifications()
{
    return std::make_shared<QtScreenParametersNotifier>();
}

std::shared_ptr<PlatformNotificationSource> makeHostDesktopLayoutNotifications()
{
    return std::make_shared<X11DesktopLayoutNotifier>();
}

} // namespace varnulo
