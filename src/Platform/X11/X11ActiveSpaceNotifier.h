#pragma once

#include "Platform/X11/X11RootPropertyNotifier.h"

namespace varnulo {

// Active-Space-changed notification: PropertyNotify of _NET_CURRENT_DESKTOP on the root window.
// A rewrite of the same value is not a change.
class X11ActiveSpaceNotifier : public X11RootPropertyNotifier {
    Q_OBJECT
public:
    explicit X11ActiveSpaceNotifier(std::optional<QByteArray> displayName = std::nullopt, QObject* parent = nullptr);
};

} // namespace varnulo
