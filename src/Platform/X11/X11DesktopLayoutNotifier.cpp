/*
 * Configures the root-property notifier to react to the desktop-count and desktop-names atoms and
 * to read both together as one value.
 */
#include "Platform/X11/X11DesktopLayoutNotifier.h"

#include "Platform/X11/X11DesktopConnection.h"

namespace varnulo {
namespace {

X11RootPropertyNotifier::Watched countAndNames()
{
    return {
        .concerns =
            [](const X11DesktopConnection& connection, quint32 atom) {
                // Both atoms lead to the same read, so a change to either one is handled the same
                // way.
                return atom == connection.numberOfDesktopsAtom() || atom == connection.desktopNamesAtom();
            },
        .read =
            [](const X11DesktopConnection& connection) {
                const std::optional<X11DesktopState> state = connection.readDesktopState();
                if (!state) {
                    return QVariant();
                }
                const QVariant count = state->numberOfDesktops ? QVariant(*state->numberOfDesktops) : QVariant();
                // The count and the names are packed into one list, so the value differs when
                // either one changes. An unreadable count is an invalid entry rather than 0.
                return QVariant(QVariantList{count, state->desktopNames});
            },
    };
}

} // namespace

X11DesktopLayoutNotifier::X11DesktopLayoutNotifier(std::optional<QByteArray> displayName, QObject* parent)
    : X11RootPropertyNotifier(std::move(displayName), countAndNames(), parent)
{
}

} // namespace varnulo
