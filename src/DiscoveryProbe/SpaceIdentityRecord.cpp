/*
 * Converts a SpaceIdentityRecord to and from a JSON object. toJson writes every number as a double
 * and leaves out absent optional fields. fromJson requires uuid, displayID,
 * isFullscreenByTileLayout, displayIndex and spaceIndexOnDisplay. It reads a missing optional
 * field as absent but rejects a present one that is not a whole number within 2^53, and rejects
 * the whole record on any such failure.
 */
#include "DiscoveryProbe/SpaceIdentityRecord.h"

#include <QJsonValue>

#include <cmath>

namespace varnulo {
namespace {

// JSON numbers are doubles: only whole values within the exactly representable range count.
constexpr double exactLimit = 9007199254740992.0; // 2^53

std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    // Only JSON numbers count, so the string "3" is refused.
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // 3.0 gives 3, while 3.5, NaN and infinities give none. Exactly 2^53 is still accepted because
    // the test is strictly greater than.
    if (!std::isfinite(number) || number != std::trunc(number) || std::fabs(number) > exactLimit) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

// Missing: present but empty outer optional. Wrong type or range: none.
std::optional<std::optional<qint64>> optionalWholeNumber(const QJsonObject& object, const QString& key)
{
    const auto found = object.constFind(key);
    if (found == object.constEnd()) {
        // The key is missing, so the outer optional is engaged and the inner one is empty. This is
        // a valid absent field, not an error.
        return std::optional<qint64>();
    }
    const auto number = wholeNumber(found.value());
    if (!number) {
        return std::nullopt;
    }
    return std::optional<qint64>(*number);
}

} // namespace

QJsonObject SpaceIdentityRecord::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("uuid"), uuid);
    // Absent optionals are left out entirely, and fromJson reads those missing keys back as
    // absent.
    if (managedID) {
        object.insert(QStringLiteral("managedID"), static_cast<double>(*managedID));
    }
    object.insert(QStringLiteral("displayID"), displayID);
    object.insert(QStringLiteral("displayIndex"), static_cast<double>(displayIndex));
    object.insert(QStringLiteral("spaceIndexOnDisplay"), static_cast<double>(spaceIndexOnDisplay));
    if (desktopNumberOnDisplay) {
        object.insert(QStringLiteral("desktopNumberOnDisplay"), static_cast<double>(*desktopNumberOnDisplay));
    }
    if (globalRegularDesktopNumber) {
        object.insert(QStringLiteral("globalRegularDesktopNumber"), static_cast<double>(*globalRegularDesktopNumber));
    }
    if (type) {
        object.insert(QStringLiteral("type"), static_cast<double>(*type));
    }
    object.insert(QStringLiteral("isFullscreenByTileLayout"), isFullscreenByTileLayout);
    return object;
}

std::optional<SpaceIdentityRecord> SpaceIdentityRecord::fromJson(const QJsonObject& object)
{
    SpaceIdentityRecord record;
    const QJsonValue uuid = object.value(QStringLiteral("uuid"));
    const QJsonValue displayID = object.value(QStringLiteral("displayID"));
    const QJsonValue fullscreen = object.value(QStringLiteral("isFullscreenByTileLayout"));
    const auto displayIndex = wholeNumber(object.value(QStringLiteral("displayIndex")));
    const auto spaceIndex = wholeNumber(object.value(QStringLiteral("spaceIndexOnDisplay")));
    // Required fields are checked before the optional ones. Any of these missing or of the wrong
    // type rejects the record.
    if (!uuid.isString() || !displayID.isString() || !fullscreen.isBool() || !displayIndex || !spaceIndex) {
        return std::nullopt;
    }
    const auto managedID = optionalWholeNumber(object, QStringLiteral("managedID"));
    const auto desktopNumber = optionalWholeNumber(object, QStringLiteral("desktopNumberOnDisplay"));
    const auto globalNumber = optionalWholeNumber(object, QStringLiteral("globalRegularDesktopNumber"));
    const auto type = optionalWholeNumber(object, QStringLiteral("type"));
    // An empty outer optional means a present field had the wrong type or was not a whole number.
    if (!managedID || !desktopNumber || !globalNumber || !type) {
        return std::nullopt;
    }
    // managedID is stored as quint64, so a negative value is refused. The other optional numbers
    // may be negative.
    if (*managedID && **managedID < 0) {
        return std::nullopt;
    }
    record.uuid = uuid.toString();
    if (*managedID) {
        record.managedID = static_cast<quint64>(**managedID);
    }
    record.displayID = displayID.toString();
    record.displayIndex = *displayIndex;
    record.spaceIndexOnDisplay = *spaceIndex;
    record.desktopNumberOnDisplay = *desktopNumber;
    record.globalRegularDesktopNumber = *globalNumber;
    record.type = *type;
    record.isFullscreenByTileLayout = fullscreen.toBool();
    return record;
}

} // namespace varnulo
