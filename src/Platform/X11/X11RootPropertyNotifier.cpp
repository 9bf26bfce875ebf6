/*
 * Turns root-window PropertyNotify events into observer notifications, on an xcb connection of its
 * own. The constructor takes a first reading and hooks a socket notifier on the connection's
 * descriptor to processEvents, but only when the root properties could be watched; otherwise no
 * notifier exists and isWatching stays false. processEvents drains xcb's queue, reads afresh on
 * each relevant event and notifies only when the reading differs from the stored one.
 */
#include "Platform/X11/X11RootPropertyNotifier.h"

#include "Platform/X11/X11DesktopConnection.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>

namespace varnulo {

X11RootPropertyNotifier::X11RootPropertyNotifier(std::optional<QByteArray> displayName, Watched watched, QObject* parent)
    : QObject(parent)
    , m_connection(std::make_unique<X11DesktopConnection>(displayName))
    , m_watched(std::move(watched))
{
    if (!m_connection->watchRootProperties()) {
        return;
    }
    // The baseline a later event's reading is compared with; it is taken before the notifier
    // exists, so the first change is measured against it.
    m_reading = m_watched.read(*m_connection);
    m_socketNotifier = new QSocketNotifier(m_connection->fileDescriptor(), QSocketNotifier::Read, this);
    connect(m_socketNotifier, &QSocketNotifier::activated, this, [this] { processEvents(); });
    // Events may already sit in xcb's queue after the reads above.
    processEvents();
}

X11RootPropertyNotifier::~X11RootPropertyNotifier() = default;

std::unique_ptr<NotificationObservation> X11RootPropertyNotifier::addObserver(std::function<void()> handler)
{
    return m_observers.add(std::move(handler));
}

void X11RootPropertyNotifier::processEvents()
{
    xcb_connection_t* connection = m_connection->connection();
    if (!connection) {
        return;
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        // The top bit of response_type marks an event sent by another client, so masking it lets
        // such events count as well.
        const bool relevant = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY
                              && m_watched.concerns(*m_connection,
                                                    reinterpret_cast<xcb_property_notify_event_t*>(event)->atom);
        std::free(event);
        if (!relevant) {
            continue;
        }
        QVariant reading = m_watched.read(*m_connection);
        if (reading != m_reading) {
            m_reading = std::move(reading);
            // One notification per change, in the order the changes happened.
            m_observers.notify();
        }
    }
    // Once the connection has an error no more events come; the notifier is disabled and deleted
    // later, since this can run inside its own activated signal, and isWatching then reports
    // false.
    if (xcb_connection_has_error(connection) && m_socketNotifier) {
        m_socketNotifier->setEnabled(false);
        m_socketNotifier->deleteLater();
        m_socketNotifier = nullptr;
    }
}

} // namespace varnulo
