#pragma once

#include "SpaceInventory/SkyLightClientProviding.h"

#include <functional>
#include <memory>

namespace varnulo {

class X11DesktopConnection;
class X11DesktopNumbering;
struct X11DesktopState;

// The window manager's EWMH desktops presented as the window server's Space payload: one display
// (the primary screen's) holds every desktop, each of type 0 with the managed number that
// X11DesktopNumbering keeps for its name (none while it has none to hand out), and a "uuid" (upper
// case) only when its name is a UUID no other desktop carries. The payload goes through the shared
// payload reader.
class X11SpacesClient : public SkyLightClientProviding {
public:
    // Well above what window managers offer; a larger count is a failed capture, so a hostile
    // root property cannot make the configuration hold thousands of desktops.
    static constexpr quint32 maximumDesktops = 64;

    using DisplayIdentity = std::function<std::optional<QString>()>;

    // `primaryDisplayUUID` names the display that holds the desktops (default: Qt's primary screen).
    // Without `numbering` the desktops' numbers are remembered for the client's life only.
    explicit X11SpacesClient(DisplayIdentity primaryDisplayUUID = nullptr,
                             std::optional<QByteArray> displayName = std::nullopt,
                             std::shared_ptr<X11DesktopNumbering> numbering = nullptr);
    ~X11SpacesClient() override;

    QStringList failedSymbols() const override { return {}; }
    std::optional<QString> activeMenuBarDisplayIdentifier() override;
    QList<SkyLightDisplaySpaces> managedDisplaySpaces() override;

    // The payload of the real shape built from the current root properties. Throws Error when
    // the X display cannot be read or announces more than maximumDesktops desktops. The caller
    // owns the returned node.
    void* buildPayload();
    // The same payload for given desktop properties and display, numbered by `numbering`.
    static void* payloadFor(const X11DesktopState& state, const std::optional<QString>& displayUUID,
                            X11DesktopNumbering& numbering);
    // ... numbered as on first sight.
    static void* payloadFor(const X11DesktopState& state, const std::optional<QString>& displayUUID);

private:
    X11DesktopConnection& connection();

    DisplayIdentity m_primaryDisplayUUID;
    std::optional<QByteArray> m_displayName;
    std::unique_ptr<X11DesktopConnection> m_connection;
    std::shared_ptr<X11DesktopNumbering> m_numbering;
};

} // namespace varnulo
