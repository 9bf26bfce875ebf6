/*
 * Holds a private xcb connection to an X display and reads the window manager's EWMH desktop
 * properties from the root window of the default screen. The constructor connects, finds the root
 * and interns four atoms; every reader first checks isConnected(). Replies are freed with free()
 * through ReplyHolder. watchRootProperties selects PropertyNotify on the root, so the connection's
 * file descriptor can be watched for property events.
 */
#include "Platform/X11/X11DesktopConnection.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace varnulo {

namespace {

// xcb allocates replies with malloc, so they are released with free; ReplyHolder ties that release
// to scope.
template<typename Reply>
struct FreeReply {
    void operator()(Reply* reply) const noexcept { std::free(reply); }
};
template<typename Reply>
using ReplyHolder = std::unique_ptr<Reply, FreeReply<Reply>>;

std::optional<quint32> cardinalValue(xcb_get_property_reply_t* reply)
{
    // Only a 32-bit CARDINAL with at least one item counts. A missing property comes back with
    // type None and length 0, and yields nothing.
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32
        || xcb_get_property_value_length(reply) < static_cast<int>(sizeof(quint32))) {
        return std::nullopt;
    }
    quint32 value = 0;
    // memcpy avoids any assumption about the alignment of the reply's data.
    std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
    return value;
}

} // namespace

X11DesktopConnection::X11DesktopConnection(const std::optional<QByteArray>& displayName)
{
    int screenNumber = 0;
    // screenNumber receives the display name's default screen, for example 1 for ":0.1".
    m_connection = xcb_connect(displayName ? displayName->constData() : nullptr, &screenNumber);
    // On failure xcb still returns a connection object. It is kept so that the destructor
    // disconnects it, and isConnected reports false.
    if (xcb_connection_has_error(m_connection)) {
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // Steps the root iterator to the default screen. If the setup lists fewer screens than that
    // number, rem reaches 0.
    for (int i = 0; i < screenNumber && screens.rem; ++i) {
        xcb_screen_next(&screens);
    }
    if (!screens.rem) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    m_root = screens.data->root;

    const char* names[] = {"_NET_NUMBER_OF_DESKTOPS", "_NET_CURRENT_DESKTOP", "_NET_DESKTOP_NAMES", "UTF8_STRING"};
    xcb_intern_atom_cookie_t cookies[4];
    // All four requests are sent before any reply is awaited, so interning costs one round trip.
    // only_if_exists is 0, so absent atoms are created.
    for (int i = 0; i < 4; ++i) {
        cookies[i] = xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    }
    quint32* targets[] = {&m_numberOfDesktopsAtom, &m_currentDesktopAtom, &m_desktopNamesAtom, &m_utf8StringAtom};
    for (int i = 0; i < 4; ++i) {
        ReplyHolder<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection, cookies[i], nullptr));
        // A failed reply leaves that atom at 0. A zero current-desktop atom makes isConnected
        // false.
        if (reply) {
            *targets[i] = reply->atom;
        }
    }
}

X11DesktopConnection::~X11DesktopConnection()
{
    if (m_connection) {
        xcb_disconnect(m_connection);
    }
}

bool X11DesktopConnection::isConnected() const
{
    return m_connection && !xcb_connection_has_error(m_connection) && m_currentDesktopAtom != 0;
}

int X11DesktopConnection::fileDescriptor() const
{
    return m_connection ? xcb_get_file_descriptor(m_connection) : -1;
}

std::optional<X11DesktopState> X11DesktopConnection::readDesktopState() const
{
    if (!isConnected()) {
        return std::nullopt;
    }
    // The lengths count 32-bit units: 1 unit for each cardinal, and 16384 units (65536 bytes) for
    // the names.
    const auto count = xcb_get_property(m_connection, 0, m_root, m_numberOfDesktopsAtom, XCB_ATOM_CARDINAL, 0, 1);
    const auto current = xcb_get_property(m_connection, 0, m_root, m_currentDesktopAtom, XCB_ATOM_CARDINAL, 0, 1);
    // Up to 64 KiB of names.
    const auto names = xcb_get_property(m_connection, 0, m_root, m_desktopNamesAtom, m_utf8StringAtom, 0, 16384);

    X11DesktopState state;
    ReplyHolder<xcb_get_property_reply_t> countReply(xcb_get_property_reply(m_connection, count, nullptr));
    ReplyHolder<xcb_get_property_reply_t> currentReply(xcb_get_property_reply(m_connection, current, nullptr));
    ReplyHolder<xcb_get_property_reply_t> namesReply(xcb_get_property_reply(m_connection, names, nullptr));
    // A reply that is null because the connection broke must not pass for a missing property.
    if (xcb_connection_has_error(m_connection)) {
        return std::nullopt;
    }
    state.numberOfDesktops = cardinalValue(countReply.get());
    state.currentDesktop = cardinalValue(currentReply.get());
    // Names are read only as 8-bit UTF8_STRING data; any other type leaves the list empty.
    if (namesReply && namesReply->format == 8 && namesReply->type == m_utf8StringAtom) {
        const int length = xcb_get_property_value_length(namesReply.get());
        const QByteArray bytes(static_cast<const char*>(xcb_get_property_value(namesReply.get())), length);
        // NUL-terminated names, one after the other.
        qsizetype start = 0;
        // For example, "a\0b\0" gives "a" and "b". A last name without a trailing NUL still
        // counts, and "a\0\0b" gives "a", "" and "b".
        while (start < bytes.size()) {
            qsizetype end = bytes.indexOf('\0', start);
            if (end < 0) {
                end = bytes.size();
            }
            state.desktopNames.append(QString::fromUtf8(bytes.constData() + start, end - start));
            start = end + 1;
        }
    }
    return state;
}

std::optional<quint32> X11DesktopConnection::readCurrentDesktop() const
{
    if (!isConnected()) {
        return std::nullopt;
    }
    // Only the current desktop is read, which costs one request instead of the three in
    // readDesktopState.
    const auto cookie = xcb_get_property(m_connection, 0, m_root, m_currentDesktopAtom, XCB_ATOM_CARDINAL, 0, 1);
    ReplyHolder<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection, cookie, nullptr));
    return cardinalValue(reply.get());
}

bool X11DesktopConnection::watchRootProperties() const
{
    if (!isConnected()) {
        return false;
    }
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // This sets the event mask that this connection holds on the root; every client has its own
    // mask, so other clients' selections stay as they are. The flush sends the request now,
    // because no reply will be awaited.
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
    // The request is unchecked, so an X error from it would arrive later as an event; this only
    // tells whether the connection itself broke.
    return !xcb_connection_has_error(m_connection);
}

} // namespace varnulo
