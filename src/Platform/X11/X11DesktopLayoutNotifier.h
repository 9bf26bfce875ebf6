#pragma once

#include "Platform/X11/NotificationObservers.h"
#include "SpaceInventory/PlatformNotificationSource.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace varnulo {

class X11DesktopConnection;

// Desktop-layout-changed notification: PropertyNotify of _NET_NUMBER_OF_DESKTOPS or
// _NET_DESKTOP_NAMES on the root window, read on an xcb connection of its own. A desktop renamed
// or added is a change the window manager announces without switching; a rewrite of the same
// count and names is not a change.
class X11DesktopLayoutNotifier : public QObject, public PlatformNotificationSource {
    Q_OBJECT
public:
    explicit X11DesktopLayoutNotifier(std::optional<QByteArray> displayName = std::nullopt, QObject* parent = nullptr);
    ~X11DesktopLayoutNotifier() override;

    std::unique_ptr<NotificationObservation> addObserver(std::function<void()> handler) override;
    bool isWatching() const { return m_socketNotifier != nullptr; }

private:
    struct Layout {
        std::optional<quint32> numberOfDesktops;
        QStringList desktopNames;
        bool operator==(const Layout&) const = default;
    };

    std::optional<Layout> readLayout() const;
    void processEvents();

    std::unique_ptr<X11DesktopConnection> m_connection;
    QSocketNotifier* m_socketNotifier = nullptr;
    std::optional<Layout> m_layout;
    NotificationObservers m_observers;
};

} // namespace varnulo
