#pragma once

#include "SpaceInventory/SkyLightClientProviding.h"

#include <functional>
#include <memory>

namespace varnulo {

class X11DesktopConnection;
struct X11DesktopState;

// The window manager's EWMH desktops presented as the window server's Space payload: one display
// (the primary screen's) holds every desktop; desktop i has managed number i + 1 and type 0, and a
// "uuid" only when its name is a UUID. The payload goes through the shared payload reader.
class X11SpacesClient : public SkyLightClientProviding {
public:
    static constexpr quint32 maximumDesktops = 1024;

    using DisplayIdentity = std::function<std::optional<QString>()>;

    // `primaryDisplayUUID` names the display that holds the desktops (default: Qt's primary screen).
    explicit X11SpacesClient(DisplayIdentity primaryDisplayUUID = nullptr,
                             std::optional<QByteArray> displayName = std::nullopt);
    ~X11SpacesClient() override;

    QStringList failedSymbols() const override { return {}; }
    std::optional<QString> activeMenuBarDisplayIdentifier() override;
    QList<SkyLightDisplaySpaces> managedDisplaySpaces() override;

    // The payload of the real shape built from the current root properties. Throws Error when
    // the X display cannot be read. The caller owns the returned node.
    void* buildPayload();
    // The same payload for given desktop properties and display.
    static void* payloadFor(const X11DesktopState& state, const std::optional<QString>& displayUUID);

private:
    X11DesktopConnection& connection();

    DisplayIdentity m_primaryDisplayUUID;
    std::optional<QByteArray> m_displayName;
    std::unique_ptr<X11DesktopConnection> m_connection;
};

} // namespace varnulo
