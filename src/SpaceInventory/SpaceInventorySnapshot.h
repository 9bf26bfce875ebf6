/*
 * Declares the value types for one reading of displays and Spaces, the text form of the Space
 * kind, hashing for the display and space records, and JSON encoding and decoding for all three
 * records. A snapshot holds its displays and spaces as plain lists, next to a set of Space UUIDs.
 * Equality on the display and space records is defaulted and memberwise, so two records differ
 * when any one field differs.
 */
#pragma once

#include "Configuration/AppConfiguration.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace varnulo {

struct SpaceKindCases {
    Q_GADGET

public:
    // Wrapped in a Q_GADGET struct so that Q_ENUM can register the enum with the meta-object
    // system.
    enum class SpaceKind {
        regularDesktop,
        fullscreen,
        unknown,
    };
    Q_ENUM(SpaceKind)
};
using SpaceKind = SpaceKindCases::SpaceKind;

QString rawValue(SpaceKind kind);
std::optional<SpaceKind> spaceKindFromRaw(const QString& raw);

struct DisplaySnapshot {
    DisplayUUID uuid;
    std::optional<QString> localizedName;
    bool isMain = false;
    bool isActiveMenuBarDisplay = false;

    bool operator==(const DisplaySnapshot&) const = default;
};

struct SpaceSnapshot {
    // The reconciler skips a space without a UUID: it neither claims nor keeps a desktop.
    std::optional<SpaceUUID> uuid;
    std::optional<ManagedSpaceID> managedSpaceID;
    DisplayUUID displayUUID;
    SpaceKind kind = SpaceKind::unknown;
    // Position of the space on its own display, used when there is no global order.
    qint64 displayOrder = 0;
    // The reconciler orders spaces that have this value before spaces that lack it.
    std::optional<qint64> globalRegularDesktopOrder;
    bool isCurrentForDisplay = false;

    bool operator==(const SpaceSnapshot&) const = default;
};

// Lets these records be QSet members or QHash keys.
size_t qHash(const DisplaySnapshot& display, size_t seed = 0) noexcept;
size_t qHash(const SpaceSnapshot& space, size_t seed = 0) noexcept;

// One reading of the live Spaces; never changed after it is built.
struct SpaceInventorySnapshot {
    QDateTime capturedAt;
    bool screensHaveSeparateSpaces = true;
    std::optional<DisplayUUID> activeMenuBarDisplayUUID;
    QList<DisplaySnapshot> displays;
    QList<SpaceSnapshot> spaces;
    QSet<SpaceUUID> plistKnownSpaceUUIDs;
};

// Keyed-record form (field names as keys; absent optionals omitted; identifiers as {"rawValue": ...};
// capturedAt as ISO 8601 UTC text with milliseconds). Decoding throws DecodingError.
QJsonObject encodeDisplaySnapshot(const DisplaySnapshot& display);
QJsonObject encodeSpaceSnapshot(const SpaceSnapshot& space);
QJsonObject encodeSpaceInventorySnapshot(const SpaceInventorySnapshot& snapshot);
DisplaySnapshot decodeDisplaySnapshot(const QJsonObject& object, const QString& path = {});
SpaceSnapshot decodeSpaceSnapshot(const QJsonObject& object, const QString& path = {});
SpaceInventorySnapshot decodeSpaceInventorySnapshot(const QJsonObject& object, const QString& path = {});

} // namespace varnulo
