/*
 * Converts QVariant values from decoded payloads into checked numbers, texts, maps and lists, and
 * renders them as short text for reports. The typed readers switch on the variant's exact type id
 * rather than on what it could convert to, so a Boolean never reads as a number and a numeric
 * string is parsed digit by digit through decimalText instead of through Qt's conversions. The
 * describe functions and typeName share the same type cases and print "nil" or "Null" for anything
 * else.
 */
#include "DiscoveryProbe/ProbeValueReader.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <limits>

namespace varnulo {
namespace {

// True only for a finite whole number in the half-open range [lowest, beyondHighest); the
// exclusive upper bound lets a caller pass the first value that no longer fits, which a double can
// hold exactly.
bool isWholeInRange(double number, double lowest, double beyondHighest)
{
    return std::isfinite(number) && number == std::trunc(number) && number >= lowest && number < beyondHighest;
}

// Digits with an optional leading sign; the magnitude when it fits 64 bits unsigned.
std::optional<std::pair<bool, quint64>> decimalText(const QString& text)
{
    qsizetype index = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.at(0) == u'+' || text.at(0) == u'-')) {
        negative = text.at(0) == u'-';
        index = 1;
    }
    // Rejects both the empty string and a lone sign, so at least one digit is required.
    if (index >= text.size()) {
        return std::nullopt;
    }
    quint64 magnitude = 0;
    for (; index < text.size(); ++index) {
        const char16_t c = text.at(index).unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const quint64 digit = c - u'0';
        // Stops before magnitude * 10 + digit would wrap: for "18446744073709551616" the last step
        // has magnitude 1844674407370955161, above (max - 6) / 10 = 1844674407370955160, so the
        // text reads as none.
        if (magnitude > (std::numeric_limits<quint64>::max() - digit) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    return std::make_pair(negative, magnitude);
}

} // namespace

std::optional<quint64> ProbeValueReader::unsignedValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int: {
        const qint64 number = value.toLongLong();
        return number >= 0 ? std::optional<quint64>(static_cast<quint64>(number)) : std::nullopt;
    }
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return value.toULongLong();
    case QMetaType::Double: {
        const double number = value.toDouble();
        // The upper bound is one past quint64's maximum, so 2^64 itself, which would not fit the
        // cast, is excluded.
        if (!isWholeInRange(number, 0.0, 18446744073709551616.0)) {
            return std::nullopt;
        }
        return static_cast<quint64>(number);
    }
    case QMetaType::QString: {
        const auto parsed = decimalText(value.toString());
        // A minus sign is allowed only on zero: "-0" reads as 0 while "-5" reads as none.
        if (!parsed || (parsed->first && parsed->second != 0)) {
            return std::nullopt;
        }
        return parsed->second;
    }
    default:
        return std::nullopt;
    }
}

std::optional<qint64> ProbeValueReader::integerValue(const QVariant& value)
{
    constexpr quint64 signedMaximum = static_cast<quint64>(std::numeric_limits<qint64>::max());
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return value.toLongLong();
    case QMetaType::ULongLong:
    case QMetaType::UInt: {
        const quint64 number = value.toULongLong();
        // An unsigned value above qint64's maximum reads as none rather than wrapping to a
        // negative number.
        return number <= signedMaximum ? std::optional<qint64>(static_cast<qint64>(number)) : std::nullopt;
    }
    case QMetaType::Double: {
        const double number = value.toDouble();
        // Accepts [-2^63, 2^63): the lower bound fits qint64 exactly while 2^63 does not.
        if (!isWholeInRange(number, -9223372036854775808.0, 9223372036854775808.0)) {
            return std::nullopt;
        }
        return static_cast<qint64>(number);
    }
    case QMetaType::QString: {
        const auto parsed = decimalText(value.toString());
        if (!parsed) {
            return std::nullopt;
        }
        const auto [negative, magnitude] = *parsed;
        if (!negative) {
            return magnitude <= signedMaximum ? std::optional<qint64>(static_cast<qint64>(magnitude)) : std::nullopt;
        }
        // A negative magnitude may reach one more than the positive maximum; exactly that case
        // returns the minimum directly, since negating 2^63 as qint64 would overflow, e.g.
        // "-9223372036854775808" gives qint64's minimum.
        if (magnitude > signedMaximum + 1) {
            return std::nullopt;
        }
        return magnitude == signedMaximum + 1 ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(magnitude);
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> ProbeValueReader::textValue(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

bool ProbeValueReader::isDictionary(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

bool ProbeValueReader::isList(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList;
}

std::optional<QVariantMap> ProbeValueReader::dictionaryValue(const QVariant& value)
{
    if (!isDictionary(value)) {
        return std::nullopt;
    }
    return value.toMap();
}

std::optional<QList<QVariantMap>> ProbeValueReader::listOfDictionaries(const QVariant& value)
{
    if (!isList(value)) {
        return std::nullopt;
    }
    QList<QVariantMap> dictionaries;
    const QVariantList list = value.toList();
    dictionaries.reserve(list.size());
    for (const QVariant& element : list) {
        // One element that is not a dictionary makes the whole list none; an empty list yields an
        // empty, present result.
        if (!isDictionary(element)) {
            return std::nullopt;
        }
        dictionaries.append(element.toMap());
    }
    return dictionaries;
}

qsizetype ProbeValueReader::listCount(const QVariant& value)
{
    return isList(value) ? value.toList().size() : 0;
}

QString ProbeValueReader::describeValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QString::number(value.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return QString::number(value.toULongLong());
    case QMetaType::Double: {
        const double number = value.toDouble();
        if (!std::isfinite(number)) {
            return QLatin1String(nonFiniteToken);
        }
        // Shortest form that reads back to the same double, so 0.1 prints as 0.1 and 3.0 as 3.
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::Bool:
        // Booleans print as 1 or 0, and data only by its length, never its bytes.
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QByteArray:
        return QStringLiteral("<data length=%1>").arg(value.toByteArray().size());
    case QMetaType::QDateTime:
        // Converted to UTC so the same instant prints alike whatever its time zone.
        return value.toDateTime().toUTC().toString(Qt::ISODate);
    case QMetaType::QVariantMap:
        return QLatin1Char('{') + joinedKeys(value.toMap()) + QLatin1Char('}');
    case QMetaType::QVariantList:
        return QStringLiteral("[%1]").arg(value.toList().size());
    default:
        return QStringLiteral("nil");
    }
}

QString ProbeValueReader::describeDictionaryValue(const QVariantMap& dictionary, const QString& key)
{
    const auto found = dictionary.constFind(key);
    if (found == dictionary.constEnd()) {
        return key + QStringLiteral("=nil");
    }
    return key + QLatin1Char('=') + describeValue(found.value());
}

QString ProbeValueReader::describeSelectedKeys(const QVariantMap& dictionary, const QStringList& keys)
{
    QStringList parts;
    parts.reserve(keys.size());
    for (const QString& key : keys) {
        parts.append(describeDictionaryValue(dictionary, key));
    }
    QStringList extra;
    // QVariantMap keeps keys sorted, so extra keys come out in ascending order; e.g. {a:1, b:"x",
    // c:2} with keys [a, z] gives "a=1 z=nil extraKeys=b,c", and with no extras the text ends in
    // "extraKeys=".
    for (auto it = dictionary.constKeyValueBegin(); it != dictionary.constKeyValueEnd(); ++it) {
        if (!keys.contains(it->first)) {
            extra.append(it->first);
        }
    }
    return parts.join(QLatin1Char(' ')) + QStringLiteral(" extraKeys=") + extra.join(QLatin1Char(','));
}

QString ProbeValueReader::joinedKeys(const QVariantMap& dictionary)
{
    return dictionary.keys().join(QLatin1Char(','));
}

QString ProbeValueReader::typeName(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantList:
        return QStringLiteral("Array");
    case QMetaType::QVariantMap:
        return QStringLiteral("Dictionary");
    case QMetaType::QString:
        return QStringLiteral("String");
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Double:
        // All numeric types, integer or real, share one name.
        return QStringLiteral("Number");
    case QMetaType::Bool:
        return QStringLiteral("Boolean");
    case QMetaType::QByteArray:
        return QStringLiteral("Data");
    case QMetaType::QDateTime:
        return QStringLiteral("Date");
    default:
        // Any type not listed, including an invalid variant, is named Null.
        return QStringLiteral("Null");
    }
}

QString ProbeValueReader::orNil(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("nil");
}

} // namespace varnulo
