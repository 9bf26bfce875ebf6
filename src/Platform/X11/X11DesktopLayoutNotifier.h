#pragma once

#include "Platform/X11/X11RootPropertyNotifier.h"

namespace varnulo {

// Desktop-layout-changed notification: PropertyNotify of _NET_NUMBER_OF_DESKTOPS or
// _NET_DESKTOP_NAMES on the root window. A desktop renamed, added, removed or moved is a change the
// window manager announces without switching (another desktop may then show at the current index);
// a rewrite of the same count and names is not a change.
class X11DesktopLayoutNotifier : public X11RootPropertyNotifier {
    Q_OBJECT
public:
    explicit X11DesktopLayoutNotifier(std::optional<QByteArray> displayName = std::nullopt, QObject* parent = nullptr);
};

} // namespace varnulo
