#include "Platform/X11/X11ActiveSpaceNotifier.h"

#include "Platform/X11/X11DesktopConnection.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>

namespace varnulo {

X11ActiveSpaceNotifier::X11ActiveSpaceNotifier(std::optional<QByteArray> displayName, QObject* parent)
    : QObject(parent)
    , m_connection(std::make_unique<X11DesktopConnection>(displayName))
{
    if (!m_connection->watchRootProperties()) {
        return;
    }
    m_currentDesktop = m_connection->readCurrentDesktop();
    m_socketNotifier = new QSocketNotifier(m_connection->fileDescriptor(), QSocketNotifier::Read, this);
    connect(m_socketNotifier, &QSocketNotifier::activated, this, [this] { processEvents(); });
    // Events may already sit in xcb's queue after the reads above.
    processEvents();
}

X11ActiveSpaceNotifier::~X11ActiveSpaceNotifier() = default;

std::unique_ptr<NotificationObservation> X11ActiveSpaceNotifier::addObserver(std::function<void()> handler)
{
    return m_observers.add(std::move(handler));
}

void X11ActiveSpaceNotifier::processEvents()
{
    xcb_connection_t* connection = m_connection->connection();
    if (!connection) {
        return;
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        const bool relevant = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY
                              && reinterpret_cast<xcb_property_notify_event_t*>(event)->atom
                                     == m_connection->currentDesktopAtom();
        std::free(event);
        if (!relevant) {
            continue;
        }
        const auto current = m_connection->readCurrentDesktop();
        if (current != m_currentDesktop) {
            m_currentDesktop = current;
            // One notification per change, in the order the changes happened.
            m_observers.notify();
        }
    }
    if (xcb_connection_has_error(connection) && m_socketNotifier) {
        m_socketNotifier->setEnabled(false);
        m_socketNotifier->deleteLater();
        m_socketNotifier = nullptr;
    }
}

} // namespace varnulo
