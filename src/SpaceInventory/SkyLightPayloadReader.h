#pragma once

#include "PropertyList/PlistHolder.h"
#include "SpaceInventory/SkyLightDisplaySpaces.h"

#include <plist/plist.h>

namespace varnulo {

// Lenient reading of the window server's Space payload and of the Spaces preferences.
// Every rule gives none for a value it cannot read; nothing here throws except readDisplays.
class SkyLightPayloadReader {
public:
    // A list of dictionaries -> displays, leaving out those without a textual "Display Identifier".
    // Throws SkyLightClientError::invalidPayload for a null payload or one of another shape.
    static QList<SkyLightDisplaySpaces> readDisplays(plist_t payload);
    static std::optional<SkyLightDisplaySpaces> readDisplay(plist_t dictionary);

    // "ManagedSpaceID", else "id64", as unsigned values.
    static std::optional<ManagedSpaceID> managedSpaceID(plist_t dictionary);
    // "uuid" when non-empty text, else "name" when non-empty text in the 36-character UUID form.
    static std::optional<SpaceUUID> spaceUUID(plist_t dictionary);
    // "TileLayoutManager" dictionary -> fullscreen; else integer "type" 0 -> regularDesktop; else unknown.
    static SpaceKind spaceKind(plist_t dictionary);
    static std::optional<quint64> unsignedValue(plist_t value);
    static std::optional<qint64> integerValue(plist_t value);

    // The text of a string node; none for other nodes.
    static std::optional<QString> stringValue(plist_t value);
    static bool isDictionary(plist_t value);
    static bool isArray(plist_t value);
    // Class-like name of a node's type, used in payload errors.
    static QString typeName(plist_t value);
};

} // namespace varnulo
