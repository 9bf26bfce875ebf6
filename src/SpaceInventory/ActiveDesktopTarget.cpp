/*
 * Serializes ActiveDesktopTarget values: reasons go to and from their case names through EnumText,
 * and targets become log-context string maps, hash values and JSON objects. JSON is read back
 * through JsonReader. The JSON shape wraps each UUID in an object holding rawValue and writes
 * globalRegularDesktopOrder only when it is present. Decoding expects exactly that shape, so
 * encode and decode must change together.
 */
#include "SpaceInventory/ActiveDesktopTarget.h"

#include "Support/EnumText.h"
#include "Support/JsonReader.h"

namespace varnulo {

QString rawValue(ActiveDesktopReason reason)
{
    return EnumText::name(reason);
}

// Returns an empty optional when raw names no case; decodeActiveDesktopTarget hands this function
// to requireEnum.
std::optional<ActiveDesktopReason> activeDesktopReasonFromRaw(const QString& raw)
{
    return EnumText::value<ActiveDesktopReason>(raw);
}

QMap<QString, QString> ActiveDesktopTarget::diagnosticsContext() const
{
    QMap<QString, QString> context{
        {QStringLiteral("spaceUUID"), spaceUUID.rawValue},
        {QStringLiteral("displayUUID"), displayUUID.rawValue},
        {QStringLiteral("displayOrder"), QString::number(displayOrder)},
        {QStringLiteral("trigger"), reason == ActiveDesktopReason::manualApply ? QStringLiteral("manualApply")
                                                                                : QStringLiteral("automaticSwitch")},
    };
    // The key is left out, not written empty, when the global order is unknown.
    if (globalRegularDesktopOrder) {
        context.insert(QStringLiteral("globalRegularDesktopOrder"), QString::number(*globalRegularDesktopOrder));
    }
    return context;
}

size_t qHash(const ActiveDesktopTarget& target, size_t seed) noexcept
{
    // has_value is hashed alongside value_or(0) so an absent order and an order of 0 feed
    // different inputs, matching operator==, which also tells them apart.
    return qHashMulti(seed, target.spaceUUID, target.displayUUID, target.globalRegularDesktopOrder.has_value(),
                      target.globalRegularDesktopOrder.value_or(0), target.displayOrder, static_cast<int>(target.reason));
}

QJsonObject encodeActiveDesktopTarget(const ActiveDesktopTarget& target)
{
    QJsonObject object{
        {QStringLiteral("spaceUUID"), QJsonObject{{QStringLiteral("rawValue"), target.spaceUUID.rawValue}}},
        {QStringLiteral("displayUUID"), QJsonObject{{QStringLiteral("rawValue"), target.displayUUID.rawValue}}},
        {QStringLiteral("displayOrder"), target.displayOrder},
        {QStringLiteral("reason"), rawValue(target.reason)},
    };
    // Omitted when absent; decode reads it back as an optional, so a missing key round-trips to
    // none.
    if (target.globalRegularDesktopOrder) {
        object.insert(QStringLiteral("globalRegularDesktopOrder"), *target.globalRegularDesktopOrder);
    }
    return object;
}

ActiveDesktopTarget decodeActiveDesktopTarget(const QJsonObject& object, const QString& path)
{
    const JsonReader reader(object, path);
    ActiveDesktopTarget target;
    target.spaceUUID = SpaceUUID{reader.requireObject(QStringLiteral("spaceUUID")).requireString(QStringLiteral("rawValue"))};
    target.displayUUID =
        DisplayUUID{reader.requireObject(QStringLiteral("displayUUID")).requireString(QStringLiteral("rawValue"))};
    // A missing key yields none rather than an error, unlike the required fields around it.
    target.globalRegularDesktopOrder = reader.optionalInt64(QStringLiteral("globalRegularDesktopOrder"));
    target.displayOrder = reader.requireInt64(QStringLiteral("displayOrder"));
    // Reason text that matches no case is rejected through requireEnum, using
    // activeDesktopReasonFromRaw as the parser.
    target.reason = reader.requireEnum<ActiveDesktopReason>(QStringLiteral("reason"), activeDesktopReasonFromRaw);
    return target;
}

} // namespace varnulo
