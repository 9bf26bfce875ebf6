/*
 * Configures the root-property notifier to react only to the current-desktop atom and to read that
 * property as a QVariant.
 */
#include "Platform/X11/X11ActiveSpaceNotifier.h"

#include "Platform/X11/X11DesktopConnection.h"

namespace varnulo {
namespace {

X11RootPropertyNotifier::Watched currentDesktop()
{
    return {
        .concerns = [](const X11DesktopConnection& connection,
                       quint32 atom) { return atom == connection.currentDesktopAtom(); },
        .read =
            [](const X11DesktopConnection& connection) {
                const std::optional<quint32> current = connection.readCurrentDesktop();
                // An unreadable property becomes an invalid QVariant rather than a number such as
                // 0.
                return current ? QVariant(*current) : QVariant();
            },
    };
}

} // namespace

X11ActiveSpaceNotifier::X11ActiveSpaceNotifier(std::optional<QByteArray> displayName, QObject* parent)
    : X11RootPropertyNotifier(std::move(displayName), currentDesktop(), parent)
{
}

} // namespace varnulo
