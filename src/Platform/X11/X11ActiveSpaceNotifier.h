#pragma once

#include "Platform/X11/NotificationObservers.h"
#include "SpaceInventory/PlatformNotificationSource.h"

#include <QObject>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace varnulo {

class X11DesktopConnection;

// Active-Space-changed notification: PropertyNotify of _NET_CURRENT_DESKTOP on the root window,
// read on an xcb connection of its own. A rewrite of the same value is not a change.
class X11ActiveSpaceNotifier : public QObject, public PlatformNotificationSource {
    Q_OBJECT
public:
    explicit X11ActiveSpaceNotifier(std::optional<QByteArray> displayName = std::nullopt, QObject* parent = nullptr);
    ~X11ActiveSpaceNotifier() override;

    std::unique_ptr<NotificationObservation> addObserver(std::function<void()> handler) override;
    bool isWatching() const { return m_socketNotifier != nullptr; }

private:
    void processEvents();

    std::unique_ptr<X11DesktopConnection> m_connection;
    QSocketNotifier* m_socketNotifier = nullptr;
    std::optional<quint32> m_currentDesktop;
    NotificationObservers m_observers;
};

} // namespace varnulo
