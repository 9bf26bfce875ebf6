#include "Platform/X11/X11DesktopLayoutNotifier.h"

#include "Platform/X11/X11DesktopConnection.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>

namespace varnulo {

X11DesktopLayoutNotifier::X11DesktopLayoutNotifier(std::optional<QByteArray> displayName, QObject* parent)
    : QObject(parent)
    , m_connection(std::make_unique<X11DesktopConnection>(displayName))
{
    if (!m_connection->watchRootProperties()) {
        return;
    }
    m_layout = readLayout();
    m_socketNotifier = new QSocketNotifier(m_connection->fileDescriptor(), QSocketNotifier::Read, this);
    connect(m_socketNotifier, &QSocketNotifier::activated, this, [this] { processEvents(); });
    // Events may already sit in xcb's queue after the reads above.
    processEvents();
}

X11DesktopLayoutNotifier::~X11DesktopLayoutNotifier() = default;

std::unique_ptr<NotificationObservation> X11DesktopLayoutNotifier::addObserver(std::function<void()> handler)
{
    return m_observers.add(std::move(handler));
}

std::optional<X11DesktopLayoutNotifier::Layout> X11DesktopLayoutNotifier::readLayout() const
{
    const std::optional<X11DesktopState> state = m_connection->readDesktopState();
    if (!state) {
        return std::nullopt;
    }
    return Layout{state->numberOfDesktops, state->desktopNames};
}

void X11DesktopLayoutNotifier::processEvents()
{
    xcb_connection_t* connection = m_connection->connection();
    if (!connection) {
        return;
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        bool relevant = false;
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
            const quint32 atom = reinterpret_cast<xcb_property_notify_event_t*>(event)->atom;
            relevant = atom == m_connection->numberOfDesktopsAtom() || atom == m_connection->desktopNamesAtom();
        }
        std::free(event);
        if (!relevant) {
            continue;
        }
        const std::optional<Layout> layout = readLayout();
        if (layout != m_layout) {
            m_layout = layout;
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
