#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct xcb_connection_t;

namespace varnulo {

// The window manager's desktops as the root window's EWMH properties announce them.
struct X11DesktopState {
    std::optional<quint32> numberOfDesktops; // _NET_NUMBER_OF_DESKTOPS
    std::optional<quint32> currentDesktop;   // _NET_CURRENT_DESKTOP
    QStringList desktopNames;                // _NET_DESKTOP_NAMES, may be shorter than the count
};

// One xcb connection of our own to the X display, with the atoms the desktop properties need.
class X11DesktopConnection {
public:
    // Connects to `displayName` (none: $DISPLAY). Check isConnected().
    explicit X11DesktopConnection(const std::optional<QByteArray>& displayName = std::nullopt);
    ~X11DesktopConnection();
    X11DesktopConnection(const X11DesktopConnection&) = delete;
    X11DesktopConnection& operator=(const X11DesktopConnection&) = delete;

    bool isConnected() const;
    xcb_connection_t* connection() const { return m_connection; }
    quint32 rootWindow() const { return m_root; }
    quint32 currentDesktopAtom() const { return m_currentDesktopAtom; }
    quint32 numberOfDesktopsAtom() const { return m_numberOfDesktopsAtom; }
    quint32 desktopNamesAtom() const { return m_desktopNamesAtom; }
    int fileDescriptor() const;

    // All three properties, requested together (one round trip). None when the connection failed.
    std::optional<X11DesktopState> readDesktopState() const;
    std::optional<quint32> readCurrentDesktop() const;
    // Asks for PropertyNotify events of the root window.
    bool watchRootProperties() const;

private:
    xcb_connection_t* m_connection = nullptr;
    quint32 m_root = 0;
    quint32 m_numberOfDesktopsAtom = 0;
    quint32 m_currentDesktopAtom = 0;
    quint32 m_desktopNamesAtom = 0;
    quint32 m_utf8StringAtom = 0;
};

} // namespace varnulo
