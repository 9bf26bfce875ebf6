#pragma once

#include "Platform/X11/NotificationObservers.h"
#include "SpaceInventory/PlatformNotificationSource.h"

#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace varnulo {

class X11DesktopConnection;

// A notification of root-window properties changing, read on an xcb connection of its own watched
// by a socket notifier: one notification per PropertyNotify of a watched atom whose reading
// differs from the one before, in the order the changes happened. A rewrite of the same value is
// not a change.
class X11RootPropertyNotifier : public QObject, public PlatformNotificationSource {
    Q_OBJECT
public:
    struct Watched {
        // Whether a PropertyNotify of `atom` concerns what is watched.
        std::function<bool(const X11DesktopConnection&, quint32 atom)> concerns;
        // What is watched, as it reads now; compared with the reading before.
        std::function<QVariant(const X11DesktopConnection&)> read;
    };

    X11RootPropertyNotifier(std::optional<QByteArray> displayName, Watched watched, QObject* parent = nullptr);
    ~X11RootPropertyNotifier() override;

    std::unique_ptr<NotificationObservation> addObserver(std::function<void()> handler) override;
    bool isWatching() const { return m_socketNotifier != nullptr; }

private:
    void processEvents();

    std::unique_ptr<X11DesktopConnection> m_connection;
    Watched m_watched;
    QSocketNotifier* m_socketNotifier = nullptr;
    QVariant m_reading;
    NotificationObservers m_observers;
};

} // namespace varnulo
