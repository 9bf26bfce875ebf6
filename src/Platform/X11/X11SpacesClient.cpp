/*
 * Builds a plist payload in the shape SkyLightPayloadReader reads from the X window manager's
 * desktop state, so X desktops pass through the shared display-spaces reader. buildPayload reads
 * the state on a connection that is made again whenever it is lost, and payloadFor turns that
 * state into a single display entry under the primary display's UUID. Desktops are numbered
 * through an X11DesktopNumbering kept by the client across captures. The overload without a
 * numbering uses a fresh one, so its numbers last only for that call.
 */
#include "Platform/X11/X11SpacesClient.h"

#include "Platform/X11/QtScreenList.h"
#include "Platform/X11/X11DesktopConnection.h"
#include "Platform/X11/X11DesktopNumbering.h"
#include "PropertyList/PlistInteger.h"
#include "SpaceInventory/SkyLightPayloadReader.h"
#include "Support/Error.h"

namespace varnulo {

// Empty arguments fall back to defaults: the screen list's primary display and a numbering without
// a state file, whose numbers last as long as the client.
X11SpacesClient::X11SpacesClient(DisplayIdentity primaryDisplayUUID, std::optional<QByteArray> displayName,
                                 std::shared_ptr<X11DesktopNumbering> numbering)
    : m_primaryDisplayUUID(primaryDisplayUUID ? std::move(primaryDisplayUUID) : QtScreenList::primaryDisplayUUID)
    , m_displayName(std::move(displayName))
    , m_numbering(numbering ? std::move(numbering) : std::make_shared<X11DesktopNumbering>())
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
    // No state at all, unlike an empty one, fails the capture instead of reporting zero desktops.
    if (!state) {
        throw Error(QStringLiteral("The X display could not be read."));
    }
    return payloadFor(*state, m_primaryDisplayUUID(), *m_numbering);
}

void* X11SpacesClient::payloadFor(const X11DesktopState& state, const std::optional<QString>& displayUUID)
{
    // A numbering with no state path, gone when the call returns, so nothing it hands out is
    // remembered.
    X11DesktopNumbering firstSight;
    return payloadFor(state, displayUUID, firstSight);
}

void* X11SpacesClient::payloadFor(const X11DesktopState& state, const std::optional<QString>& displayUUID,
                                  X11DesktopNumbering& numbering)
{
    // Any X client may write the root property; an absurd count fails the capture, so nothing
    // is reconciled or saved from it.
    const quint32 count = state.numberOfDesktops.value_or(0);
    if (count > maximumDesktops) {
        throw Error(QStringLiteral("The window manager announces %1 desktops; Varnulo handles at most %2.")
                        .arg(count)
                        .arg(maximumDesktops));
    }
    plist_t displays = plist_new_array();
    // Without a display UUID the payload is an empty display list, and the numbering is never
    // consulted, so nothing is remembered from this capture.
    if (!displayUUID) {
        return displays;
    }
    // Holds exactly count entries, so an index below count into it and the order of Spaces both
    // follow the desktop positions.
    const QList<X11DesktopNumbering::Identity> identities = numbering.identities(state.desktopNames, count);

    plist_t display = plist_new_dict();
    plist_dict_set_item(display, "Display Identifier", plist_new_string(displayUUID->toUtf8().constData()));
    // A desktop without a number (not stored yet, or the numbers file unusable) matches nothing and
    // becomes no configured desktop; it is still counted among the desktops.
    auto describe = [&](plist_t dictionary, const X11DesktopNumbering::Identity& identity) {
        if (identity.managedNumber != 0) {
            plist_dict_set_item(dictionary, "ManagedSpaceID", PlistInteger::unsignedNode(identity.managedNumber));
        }
        if (identity.uuid) {
            plist_dict_set_item(dictionary, "uuid", plist_new_string(identity.uuid->toUtf8().constData()));
        }
    };
    // The current desktop is described only when it is known and within the count; for example
    // current 4 with count 3 leaves Current Space out instead of indexing past the list.
    if (state.currentDesktop && *state.currentDesktop < count) {
        plist_t current = plist_new_dict();
        describe(current, identities.at(static_cast<qsizetype>(*state.currentDesktop)));
        plist_dict_set_item(display, "Current Space", current);
    }
    plist_t spaces = plist_new_array();
    for (const X11DesktopNumbering::Identity& identity : identities) {
        plist_t space = plist_new_dict();
        describe(space, identity);
        plist_dict_set_item(space, "type", plist_new_uint(0));
        plist_array_append_item(spaces, space);
    }
    plist_dict_set_item(display, "Spaces", spaces);
    plist_array_append_item(displays, display);
    return displays;
}

QList<SkyLightDisplaySpaces> X11SpacesClient::managedDisplaySpaces()
{
    // PlistHolder keeps the payload for the length of the read.
    PlistHolder payload(buildPayload());
    return SkyLightPayloadReader::readDisplays(static_cast<plist_t>(payload.get()));
}

} // namespace varnulo
