#include "Platform/X11/X11SpacesClient.h"

#include "Platform/X11/QtScreenList.h"
#include "Platform/X11/X11DesktopConnection.h"
#include "SpaceInventory/SkyLightPayloadReader.h"
#include "Support/Error.h"
#include "Support/JsonReader.h"

#include <algorithm>

namespace varnulo {

X11SpacesClient::X11SpacesClient(DisplayIdentity primaryDisplayUUID, std::optional<QByteArray> displayName)
    : m_primaryDisplayUUID(primaryDisplayUUID ? std::move(primaryDisplayUUID) : QtScreenList::primaryDisplayUUID)
    , m_displayName(std::move(displayName))
{
}

X11SpacesClient::~X11SpacesClient() = default;

X11DesktopConnection& X11SpacesClient::connection()
{
    // A lost connection (server restart) is replaced on the next read.
    if (!m_connection || !m_connection->isConnected()) {
        m_connection = std::make_unique<X11DesktopConnection>(m_displayName);
    }
    return *m_connection;
}

std::optional<QString> X11SpacesClient::activeMenuBarDisplayIdentifier()
{
    return m_primaryDisplayUUID();
}

void* X11SpacesClient::buildPayload()
{
    const auto state = connection().readDesktopState();
    if (!state) {
        throw Error(QStringLiteral("The X display could not be read."));
    }
    return payloadFor(*state, m_primaryDisplayUUID());
}

void* X11SpacesClient::payloadFor(const X11DesktopState& state, const std::optional<QString>& displayUUID)
{
    plist_t displays = plist_new_array();
    if (!displayUUID) {
        return displays;
    }
    auto uuidOfDesktop = [&](quint32 index) -> std::optional<QString> {
        if (index < static_cast<quint32>(state.desktopNames.size())) {
            const QString& name = state.desktopNames.at(index);
            // Exactly the 36-character form: the pattern's '$' would also let a trailing line break through.
            if (name.size() == 36 && JsonReader::parseUuid(name)) {
                return name;
            }
        }
        return std::nullopt;
    };

    plist_t display = plist_new_dict();
    plist_dict_set_item(display, "Display Identifier", plist_new_string(displayUUID->toUtf8().constData()));
    if (state.currentDesktop) {
        plist_t current = plist_new_dict();
        plist_dict_set_item(current, "ManagedSpaceID", plist_new_uint(static_cast<uint64_t>(*state.currentDesktop) + 1));
        if (const auto uuid = uuidOfDesktop(*state.currentDesktop)) {
            plist_dict_set_item(current, "uuid", plist_new_string(uuid->toUtf8().constData()));
        }
        plist_dict_set_item(display, "Current Space", current);
    }
    plist_t spaces = plist_new_array();
    // Any X client may write the root property; an absurd count must not stall the capture.
    const quint32 count = std::min(state.numberOfDesktops.value_or(0), maximumDesktops);
    for (quint32 i = 0; i < count; ++i) {
        plist_t space = plist_new_dict();
        plist_dict_set_item(space, "ManagedSpaceID", plist_new_uint(static_cast<uint64_t>(i) + 1));
        plist_dict_set_item(space, "type", plist_new_uint(0));
        if (const auto uuid = uuidOfDesktop(i)) {
            plist_dict_set_item(space, "uuid", plist_new_string(uuid->toUtf8().constData()));
        }
        plist_array_append_item(spaces, space);
    }
    plist_dict_set_item(display, "Spaces", spaces);
    plist_array_append_item(displays, display);
    return displays;
}

QList<SkyLightDisplaySpaces> X11SpacesClient::managedDisplaySpaces()
{
    PlistHolder payload(buildPayload());
    return SkyLightPayloadReader::readDisplays(static_cast<plist_t>(payload.get()));
}

} // namespace varnulo
