/*
 * Converts the inventory snapshot types to and from JSON, hashes display and Space snapshots, and
 * maps SpaceKind to and from its raw text. Each identifier is written as an object {"rawValue":
 * ...}. Optional fields are left out when empty and read back as absent. Decoders read through a
 * JsonReader that carries a path, so decoding errors from its require calls, and from the
 * capturedAt check here, name the offending key.
 */
#include "SpaceInventory/SpaceInventorySnapshot.h"

#include "Support/DecodingError.h"
#include "Support/EnumText.h"
#include "Support/JsonReader.h"

#include <QJsonArray>

#include <algorithm>

namespace varnulo {

QString rawValue(SpaceKind kind)
{
    // The same EnumText table serves both directions, so the text written by encodeSpaceSnapshot
    // is the text spaceKindFromRaw accepts.
    return EnumText::name(kind);
}

std::optional<SpaceKind> spaceKindFromRaw(const QString& raw)
{
    return EnumText::value<SpaceKind>(raw);
}

size_t qHash(const DisplaySnapshot& display, size_t seed) noexcept
{
    // The has_value flag goes in alongside value_or, so an absent name and an empty "" name hash
    // differently.
    return qHashMulti(seed, display.uuid, display.localizedName.has_value(), display.localizedName.value_or(QString()),
                      display.isMain, display.isActiveMenuBarDisplay);
}

size_t qHash(const SpaceSnapshot& space, size_t seed) noexcept
{
    // Each optional contributes its presence flag plus its value or a default, for the same reason
    // as in the display hash.
    return qHashMulti(seed, space.uuid.has_value(), space.uuid.value_or(SpaceUUID{}), space.managedSpaceID.has_value(),
                      space.managedSpaceID.value_or(ManagedSpaceID{}), space.displayUUID, static_cast<int>(space.kind),
                      space.displayOrder, space.globalRegularDesktopOrder.has_value(),
                      space.globalRegularDesktopOrder.value_or(0), space.isCurrentForDisplay);
}

namespace {

QJsonObject identifier(const QString& raw)
{
    // Example: "abc" becomes {"rawValue": "abc"}.
    return QJsonObject{{QStringLiteral("rawValue"), raw}};
}

QString readStringIdentifier(const JsonReader& reader, const QString& key)
{
    return reader.requireObject(key).requireString(QStringLiteral("rawValue"));
}

std::optional<QString> readOptionalStringIdentifier(const JsonReader& reader, const QString& key)
{
    // A missing key gives nullopt, but an object that is present must carry a string rawValue.
    const auto object = reader.optionalObject(key);
    if (!object) {
        return std::nullopt;
    }
    return object->requireString(QStringLiteral("rawValue"));
}

} // namespace

QJsonObject encodeDisplaySnapshot(const DisplaySnapshot& display)
{
    QJsonObject object{
        {QStringLiteral("uuid"), identifier(display.uuid.rawValue)},
        {QStringLiteral("isMain"), display.isMain},
        {QStringLiteral("isActiveMenuBarDisplay"), display.isActiveMenuBarDisplay},
    };
    // Written only when known; decodeDisplaySnapshot reads it back as absent otherwise.
    if (display.localizedName) {
        object.insert(QStringLiteral("localizedName"), *display.localizedName);
    }
    return object;
}

QJsonObject encodeSpaceSnapshot(const SpaceSnapshot& space)
{
    QJsonObject object{
        {QStringLiteral("displayUUID"), identifier(space.displayUUID.rawValue)},
        {QStringLiteral("kind"), rawValue(space.kind)},
        {QStringLiteral("displayOrder"), space.displayOrder},
        {QStringLiteral("isCurrentForDisplay"), space.isCurrentForDisplay},
    };
    if (space.uuid) {
        object.insert(QStringLiteral("uuid"), identifier(space.uuid->rawValue));
    }
    if (space.managedSpaceID) {
        // JSON numbers are doubles; values beyond 2^53 lose precision like any JSON integer.
        object.insert(QStringLiteral("managedSpaceID"),
                      QJsonObject{{QStringLiteral("rawValue"), static_cast<double>(space.managedSpaceID->rawValue)}});
    }
    // Omitted for Spaces that are not regular desktops, which capture never numbers.
    if (space.globalRegularDesktopOrder) {
        object.insert(QStringLiteral("globalRegularDesktopOrder"), *space.globalRegularDesktopOrder);
    }
    return object;
}

QJsonObject encodeSpaceInventorySnapshot(const SpaceInventorySnapshot& snapshot)
{
    QJsonArray displays;
    for (const auto& display : snapshot.displays) {
        displays.append(encodeDisplaySnapshot(display));
    }
    QJsonArray spaces;
    for (const auto& space : snapshot.spaces) {
        spaces.append(encodeSpaceSnapshot(space));
    }
    QStringList known;
    for (const auto& uuid : snapshot.plistKnownSpaceUUIDs) {
        known.append(uuid.rawValue);
    }
    // QSet order is not fixed, so the UUIDs are sorted to make the encoded array the same for
    // equal sets.
    std::sort(known.begin(), known.end());
    QJsonArray knownArray;
    for (const auto& uuid : known) {
        knownArray.append(identifier(uuid));
    }
    QJsonObject object{
        {QStringLiteral("capturedAt"), snapshot.capturedAt.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("screensHaveSeparateSpaces"), snapshot.screensHaveSeparateSpaces},
        {QStringLiteral("displays"), displays},
        {QStringLiteral("spaces"), spaces},
        {QStringLiteral("plistKnownSpaceUUIDs"), knownArray},
    };
    if (snapshot.activeMenuBarDisplayUUID) {
        object.insert(QStringLiteral("activeMenuBarDisplayUUID"), identifier(snapshot.activeMenuBarDisplayUUID->rawValue));
    }
    return object;
}

DisplaySnapshot decodeDisplaySnapshot(const QJsonObject& object, const QString& path)
{
    const JsonReader reader(object, path);
    DisplaySnapshot display;
    display.uuid = DisplayUUID{readStringIdentifier(reader, QStringLiteral("uuid"))};
    display.localizedName = reader.optionalString(QStringLiteral("localizedName"));
    display.isMain = reader.requireBool(QStringLiteral("isMain"));
    display.isActiveMenuBarDisplay = reader.requireBool(QStringLiteral("isActiveMenuBarDisplay"));
    return display;
}

SpaceSnapshot decodeSpaceSnapshot(const QJsonObject& object, const QString& path)
{
    const JsonReader reader(object, path);
    SpaceSnapshot space;
    if (const auto uuid = readOptionalStringIdentifier(reader, QStringLiteral("uuid"))) {
        space.uuid = SpaceUUID{*uuid};
    }
    if (const auto managed = reader.optionalObject(QStringLiteral("managedSpaceID"))) {
        // Read back with requireUInt64, matching the double written by encodeSpaceSnapshot.
        space.managedSpaceID = ManagedSpaceID{managed->requireUInt64(QStringLiteral("rawValue"))};
    }
    space.displayUUID = DisplayUUID{readStringIdentifier(reader, QStringLiteral("displayUUID"))};
    space.kind = reader.requireEnum<SpaceKind>(QStringLiteral("kind"), spaceKindFromRaw);
    space.displayOrder = reader.requireInt64(QStringLiteral("displayOrder"));
    // Absent stays nullopt, mirroring the encoder's omission.
    space.globalRegularDesktopOrder = reader.optionalInt64(QStringLiteral("globalRegularDesktopOrder"));
    space.isCurrentForDisplay = reader.requireBool(QStringLiteral("isCurrentForDisplay"));
    return space;
}

SpaceInventorySnapshot decodeSpaceInventorySnapshot(const QJsonObject& object, const QString& path)
{
    const JsonReader reader(object, path);
    SpaceInventorySnapshot snapshot;
    const QString capturedAt = reader.requireString(QStringLiteral("capturedAt"));
    // Parsed with the same ISODateWithMs format the encoder writes; an unparsable string gives an
    // invalid QDateTime.
    snapshot.capturedAt = QDateTime::fromString(capturedAt, Qt::ISODateWithMs);
    if (!snapshot.capturedAt.isValid()) {
        // The error's path points at capturedAt itself, not only at the enclosing object.
        throw DecodingError(reader.pathOf(QStringLiteral("capturedAt")), QStringLiteral("expected an ISO 8601 date"));
    }
    snapshot.screensHaveSeparateSpaces = reader.requireBool(QStringLiteral("screensHaveSeparateSpaces"));
    if (const auto active = readOptionalStringIdentifier(reader, QStringLiteral("activeMenuBarDisplayUUID"))) {
        snapshot.activeMenuBarDisplayUUID = DisplayUUID{*active};
    }
    const QJsonArray displays = reader.requireArray(QStringLiteral("displays"));
    for (qsizetype i = 0; i < displays.size(); ++i) {
        // Each element's path is built from the array's path and its index, so an error names the
        // exact element.
        const JsonReader element = JsonReader::element(displays, i, reader.pathOf(QStringLiteral("displays")));
        snapshot.displays.append(decodeDisplaySnapshot(element.object(), element.path()));
    }
    const QJsonArray spaces = reader.requireArray(QStringLiteral("spaces"));
    for (qsizetype i = 0; i < spaces.size(); ++i) {
        const JsonReader element = JsonReader::element(spaces, i, reader.pathOf(QStringLiteral("spaces")));
        snapshot.spaces.append(decodeSpaceSnapshot(element.object(), element.path()));
    }
    const QJsonArray known = reader.requireArray(QStringLiteral("plistKnownSpaceUUIDs"));
    for (qsizetype i = 0; i < known.size(); ++i) {
        const JsonReader element = JsonReader::element(known, i, reader.pathOf(QStringLiteral("plistKnownSpaceUUIDs")));
        // Inserted into a set, so repeated UUIDs in the array collapse into one.
        snapshot.plistKnownSpaceUUIDs.insert(SpaceUUID{element.requireString(QStringLiteral("rawValue"))});
    }
    return snapshot;
}

} // namespace varnulo
