#pragma once

#include "DiscoveryProbe/DiscoveryPlatform.h"

#include <QHash>

#include <memory>

namespace varnulo {

class X11DesktopConnection;

// The window manager's client windows as the probe sees them: the active window's application,
// the viewable windows front to back, and the RandR output numbers of the screens.
class X11WindowReader {
public:
    X11WindowReader();
    ~X11WindowReader();
    X11WindowReader(const X11WindowReader&) = delete;
    X11WindowReader& operator=(const X11WindowReader&) = delete;

    bool isConnected() const;
    // The window manager announces its desktops.
    bool announcesDesktops() const;
    std::optional<FrontmostApplication> activeApplication() const;
    // None without a client list.
    std::optional<QList<OnScreenWindow>> onScreenWindows() const;
    // RandR output number by output name.
    QHash<QString, quint32> outputNumbers() const;

private:
    quint32 atom(const char* name) const;
    std::optional<QString> windowName(quint32 window) const;
    // Instance and class of WM_CLASS.
    std::pair<std::optional<QString>, std::optional<QString>> windowClass(quint32 window) const;
    std::optional<quint32> cardinalProperty(quint32 window, quint32 property) const;

    std::unique_ptr<X11DesktopConnection> m_connection;
};

} // namespace varnulo
