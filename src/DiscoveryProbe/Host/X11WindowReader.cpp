/*
 * Answers the probe's questions about windows and screens from the X server, over a connection
 * this reader owns. Each query interns the atoms it needs by name, sends one request and blocks on
 * its reply; replies are held so they are freed on every return path. activeApplication follows
 * _NET_ACTIVE_WINDOW to that window's pid and WM_CLASS, onScreenWindows walks
 * _NET_CLIENT_LIST_STACKING from the top keeping viewable windows, and outputNumbers maps RandR
 * output names to their numbers.
 */
#include "DiscoveryProbe/Host/X11WindowReader.h"

#include "Platform/X11/X11DesktopConnection.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace varnulo {
namespace {

// xcb allocates each reply with malloc, so it must be released with free; this deleter lets
// unique_ptr do that.
struct FreeReply {
    void operator()(void* reply) const noexcept { std::free(reply); }
};
template<typename Reply>
using ReplyHolder = std::unique_ptr<Reply, FreeReply>;

// Window lists longer than this are cut; no real session comes near it.
constexpr quint32 maximumWindows = 4096;
// Longest property read, in 32-bit units.
constexpr quint32 maximumPropertyLength = 16384;

} // namespace

X11WindowReader::X11WindowReader() : m_connection(std::make_unique<X11DesktopConnection>()) {}

X11WindowReader::~X11WindowReader() = default;

bool X11WindowReader::isConnected() const
{
    return m_connection->isConnected();
}

bool X11WindowReader::announcesDesktops() const
{
    const auto state = m_connection->readDesktopState();
    // Both a failed state read and a window manager that sets no desktop count answer false.
    return state && state->numberOfDesktops.has_value();
}

quint32 X11WindowReader::atom(const char* name) const
{
    xcb_connection_t* connection = m_connection->connection();
    // With only_if_exists set, a name the server does not know is not created and comes back as
    // atom 0, the same value a failed reply gives; callers treat 0 as absent.
    const auto cookie = xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name);
    ReplyHolder<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : 0;
}

std::optional<quint32> X11WindowReader::cardinalProperty(quint32 window, quint32 property) const
{
    // Atom 0 means the lookup failed, so no request is sent.
    if (property == 0) {
        return std::nullopt;
    }
    xcb_connection_t* connection = m_connection->connection();
    // A length of one 32-bit unit reads only the first value. A property that is empty or not of
    // format 32 gives none.
    const auto cookie = xcb_get_property(connection, 0, window, property, XCB_ATOM_ANY, 0, 1);
    ReplyHolder<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return std::nullopt;
    }
    quint32 value = 0;
    // memcpy reads the value without assuming the reply buffer's alignment.
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
}

std::optional<QString> X11WindowReader::windowName(quint32 window) const
{
    xcb_connection_t* connection = m_connection->connection();
    // _NET_WM_NAME is tried before WM_NAME, and both are decoded as UTF-8. The first property that
    // answers in 8-bit format wins, even when its text is empty. Reads stop at
    // maximumPropertyLength units, which is 65536 bytes.
    for (const quint32 property : {atom("_NET_WM_NAME"), static_cast<quint32>(XCB_ATOM_WM_NAME)}) {
        if (property == 0) {
            continue;
        }
        const auto cookie = xcb_get_property(connection, 0, window, property, XCB_ATOM_ANY, 0, maximumPropertyLength);
        ReplyHolder<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
        if (!reply || reply->format != 8) {
            continue;
        }
        const int length = xcb_get_property_value_length(reply.get());
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
        return QString::fromUtf8(bytes, length);
    }
    return std::nullopt;
}

std::pair<std::optional<QString>, std::optional<QString>> X11WindowReader::windowClass(quint32 window) const
{
    xcb_connection_t* connection = m_connection->connection();
    const auto cookie = xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, maximumPropertyLength);
    ReplyHolder<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->format != 8) {
        return {};
    }
    const QByteArray bytes(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()));
    // WM_CLASS holds the instance and then the class, each NUL-terminated. For example,
    // "xterm\0XTerm\0" splits into "xterm", "XTerm" and "", and an empty part stays none.
    const QList<QByteArray> parts = bytes.split('\0');
    std::pair<std::optional<QString>, std::optional<QString>> names;
    if (!parts.isEmpty() && !parts.at(0).isEmpty()) {
        names.first = QString::fromLatin1(parts.at(0));
    }
    if (parts.size() > 1 && !parts.at(1).isEmpty()) {
        names.second = QString::fromLatin1(parts.at(1));
    }
    return names;
}

std::optional<FrontmostApplication> X11WindowReader::activeApplication() const
{
    if (!isConnected()) {
        return std::nullopt;
    }
    const auto window = cardinalProperty(m_connection->rootWindow(), atom("_NET_ACTIVE_WINDOW"));
    if (!window || *window == 0) {
        return std::nullopt;
    }
    FrontmostApplication application;
    // Without _NET_WM_PID, processID keeps its default.
    if (const auto pid = cardinalProperty(*window, atom("_NET_WM_PID"))) {
        application.processID = *pid;
    }
    const auto [instance, className] = windowClass(*window);
    // The WM_CLASS instance fills the bundle identifier and the class fills the localized name;
    // both stay none when WM_CLASS cannot be read.
    application.bundleIdentifier = instance;
    application.localizedName = className;
    return application;
}

std::optional<QList<OnScreenWindow>> X11WindowReader::onScreenWindows() const
{
    if (!isConnected()) {
        return std::nullopt;
    }
    xcb_connection_t* connection = m_connection->connection();
    const quint32 stacking = atom("_NET_CLIENT_LIST_STACKING");
    if (stacking == 0) {
        return std::nullopt;
    }
    // At most maximumWindows entries are read from offset 0, so a longer list keeps only its
    // bottom-most 4096 windows.
    const auto cookie = xcb_get_property(connection, 0, m_connection->rootWindow(), stacking, XCB_ATOM_WINDOW, 0, maximumWindows);
    ReplyHolder<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->format != 32) {
        return std::nullopt;
    }
    // The value length is in bytes, so dividing by 4 gives the number of window ids.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    const auto* ids = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    QList<OnScreenWindow> windows;
    // The stacking list runs bottom to top; the window server's list runs front to back.
    for (int index = count - 1; index >= 0; --index) {
        const quint32 window = ids[index];
        const auto attributesCookie = xcb_get_window_attributes(connection, window);
        ReplyHolder<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, attributesCookie, nullptr));
        // Viewable means mapped with every ancestor mapped. A window that vanished since the list
        // was read gives no reply and is skipped as well.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        OnScreenWindow entry;
        // The window id is wrapped as a qint64 QVariant.
        entry.number = QVariant::fromValue(static_cast<qint64>(window));
        // The WM_CLASS class names the owner; the instance is not used.
        entry.ownerName = windowClass(window).second;
        entry.name = windowName(window);
        windows.append(entry);
    }
    return windows;
}

QHash<QString, quint32> X11WindowReader::outputNumbers() const
{
    QHash<QString, quint32> numbers;
    if (!isConnected()) {
        return numbers;
    }
    xcb_connection_t* connection = m_connection->connection();
    const auto cookie = xcb_randr_get_screen_resources_current(connection, m_connection->rootWindow());
    ReplyHolder<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(connection, cookie, nullptr));
    if (!resources) {
        return numbers;
    }
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    for (int index = 0; index < count; ++index) {
        // Passing the resources' config_timestamp asks for output info from that same
        // configuration.
        const auto infoCookie = xcb_randr_get_output_info(connection, outputs[index], resources->config_timestamp);
        ReplyHolder<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(connection, infoCookie, nullptr));
        if (!info) {
            continue;
        }
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                                               xcb_randr_get_output_info_name_length(info.get()));
        // When two outputs report the same name, the later one overwrites the earlier.
        numbers.insert(name, outputs[index]);
    }
    return numbers;
}

} // namespace varnulo
