/*
 * Reads a decoded JSON object through typed accessors that throw DecodingError naming the dotted
 * path of the failing key. Each require call rejects a missing or null key, then checks the type;
 * each optional call treats a missing or null key as absent but still throws on a present value of
 * the wrong type. requireObject and element return readers for nested objects whose path extends
 * the parent's, so an error deep inside still names where it lies.
 */
#include "Support/JsonReader.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace varnulo {

JsonReader::JsonReader(QJsonObject object, QString path) : m_object(std::move(object)), m_path(std::move(path)) {}

JsonReader JsonReader::parseDocument(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        // The message carries Qt's parse error and byte offset, and an empty path since no key has
        // been read yet.
        throw DecodingError(QString(), QStringLiteral("the data is not valid JSON (%1 at offset %2)")
                                           .arg(error.errorString())
                                           .arg(error.offset));
    }
    if (!document.isObject()) {
        throw DecodingError(QString(), QStringLiteral("expected a JSON object at the top level"));
    }
    return JsonReader(document.object());
}

QString JsonReader::pathOf(const QString& key) const
{
    // Top-level keys stand alone; nested ones are joined with a dot, as in outer.inner.
    return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
}

bool JsonReader::has(const QString& key) const
{
    const auto it = m_object.constFind(key);
    // Null counts as absent, which is what lets every optional accessor read null as no value.
    return it != m_object.constEnd() && !it->isNull() && !it->isUndefined();
}

QJsonValue JsonReader::require(const QString& key) const
{
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd() || it->isUndefined()) {
        throw DecodingError(pathOf(key), QStringLiteral("no value associated with key \u201C%1\u201D").arg(key));
    }
    // A present null is told apart from a missing key so the message says which it was.
    if (it->isNull()) {
        throw DecodingError(pathOf(key), QStringLiteral("expected a value but found null"));
    }
    return *it;
}

void JsonReader::typeMismatch(const QString& key, const QString& expected) const
{
    // Always throws, so the typed accessors after it never reach their conversion with the wrong
    // type.
    throw DecodingError(pathOf(key), QStringLiteral("expected %1").arg(expected));
}

QString JsonReader::requireString(const QString& key) const
{
    const QJsonValue value = require(key);
    if (!value.isString()) {
        typeMismatch(key, QStringLiteral("a string"));
    }
    return value.toString();
}

std::optional<QString> JsonReader::optionalString(const QString& key) const
{
    // has() filters missing and null first; a present value still goes through requireString and
    // throws on the wrong type.
    return has(key) ? std::optional<QString>(requireString(key)) : std::nullopt;
}

bool JsonReader::requireBool(const QString& key) const
{
    const QJsonValue value = require(key);
    if (!value.isBool()) {
        typeMismatch(key, QStringLiteral("a boolean"));
    }
    return value.toBool();
}

std::optional<bool> JsonReader::optionalBool(const QString& key) const
{
    return has(key) ? std::optional<bool>(requireBool(key)) : std::nullopt;
}

std::optional<qint64> JsonReader::toInt64(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // Integers that fit keep their exact value; a double only when whole and in range.
    const qint64 first = value.toInteger(0);
    const qint64 second = value.toInteger(1);
    if (first == second) {
        return first;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::trunc(number)) {
        return std::nullopt;
    }
    // 2^63 is representable as a double but not as qint64, so the upper bound is exclusive.
    if (number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

std::optional<quint64> JsonReader::toUInt64(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // Values up to 2^63-1 keep their exact integer; only larger ones come through the double,
    // already rounded by Qt's reader.
    if (const auto exact = toInt64(value)) {
        if (*exact < 0) {
            return std::nullopt;
        }
        return static_cast<quint64>(*exact);
    }
    const double number = value.toDouble();
    // 2^64-1 in the text reaches here as the double 2^64 and is refused by the exclusive bound.
    if (!std::isfinite(number) || number != std::trunc(number) || number < 0.0 || number >= 18446744073709551616.0) {
        return std::nullopt;
    }
    return static_cast<quint64>(number);
}

qint64 JsonReader::requireInt64(const QString& key) const
{
    const QJsonValue value = require(key);
    const auto integer = toInt64(value);
    if (!integer) {
        typeMismatch(key, QStringLiteral("a whole number within the 64-bit range"));
    }
    return *integer;
}

std::optional<qint64> JsonReader::optionalInt64(const QString& key) const
{
    return has(key) ? std::optional<qint64>(requireInt64(key)) : std::nullopt;
}

quint64 JsonReader::requireUInt64(const QString& key) const
{
    const QJsonValue value = require(key);
    const auto integer = toUInt64(value);
    if (!integer) {
        typeMismatch(key, QStringLiteral("a non-negative whole number within the 64-bit range"));
    }
    return *integer;
}

double JsonReader::requireDouble(const QString& key) const
{
    const QJsonValue value = require(key);
    if (!value.isDouble()) {
        typeMismatch(key, QStringLiteral("a number"));
    }
    return value.toDouble();
}

std::optional<double> JsonReader::optionalDouble(const QString& key) const
{
    return has(key) ? std::optional<double>(requireDouble(key)) : std::nullopt;
}

std::optional<QUuid> JsonReader::parseUuid(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // The length check also rejects a trailing line break, which "$" would let through.
    if (text.size() != 36 || !pattern.match(text).hasMatch()) {
        return std::nullopt;
    }
    // Only the bare hyphenated form in either letter case reaches this call; braced and other
    // forms are refused before it.
    return QUuid::fromString(text);
}

QUuid JsonReader::requireUuid(const QString& key) const
{
    const QString text = requireString(key);
    const auto uuid = parseUuid(text);
    if (!uuid) {
        throw DecodingError(pathOf(key), QStringLiteral("attempted to decode a UUID from invalid string \u201C%1\u201D").arg(text));
    }
    return *uuid;
}

std::optional<QUuid> JsonReader::optionalUuid(const QString& key) const
{
    return has(key) ? std::optional<QUuid>(requireUuid(key)) : std::nullopt;
}

JsonReader JsonReader::requireObject(const QString& key) const
{
    const QJsonValue value = require(key);
    if (!value.isObject()) {
        typeMismatch(key, QStringLiteral("an object"));
    }
    return JsonReader(value.toObject(), pathOf(key));
}

std::optional<JsonReader> JsonReader::optionalObject(const QString& key) const
{
    return has(key) ? std::optional<JsonReader>(requireObject(key)) : std::nullopt;
}

QJsonArray JsonReader::requireArray(const QString& key) const
{
    const QJsonValue value = require(key);
    if (!value.isArray()) {
        typeMismatch(key, QStringLiteral("an array"));
    }
    return value.toArray();
}

std::optional<QJsonArray> JsonReader::optionalArray(const QString& key) const
{
    return has(key) ? std::optional<QJsonArray>(requireArray(key)) : std::nullopt;
}

JsonReader JsonReader::element(const QJsonArray& array, qsizetype index, const QString& arrayPath)
{
    // Array elements are named with brackets under the given path, as in desktops[2].
    const QString path = QStringLiteral("%1[%2]").arg(arrayPath).arg(index);
    // An index past the end reads as Undefined in Qt and is reported as not an object.
    const QJsonValue value = array.at(index);
    if (!value.isObject()) {
        throw DecodingError(path, value.isNull() ? QStringLiteral("expected an object but found null")
                                                 : QStringLiteral("expected an object"));
    }
    return JsonReader(value.toObject(), path);
}

} // namespace varnulo
