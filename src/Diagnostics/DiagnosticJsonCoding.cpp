/*
 * Encodes diagnostic events and entries as single JSON lines by hand, so key order, escaping and
 * the timestamp form are fixed: members come alphabetically, context keys in code-point order
 * through sortedKeys, and any character that could break a line or read back differently is
 * escaped. Reading goes the other way: parseObject turns a line into a QJsonObject, then
 * decodeFields checks the five shared members and converts category, level and timestamp.
 * parseTimestamp accepts UTC or an offset and yields a UTC time in years 1 to 9999, which
 * formatTimestamp can write again.
 */
#include "Diagnostics/DiagnosticJsonCoding.h"
#include "Support/UuidText.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cstdio>

namespace varnulo::diagnosticjson {
namespace {

const QString categoryKey = QStringLiteral("category");
const QString contextKey = QStringLiteral("context");
const QString levelKey = QStringLiteral("level");
const QString messageKey = QStringLiteral("message");
const QString timestampKey = QStringLiteral("timestamp");

void appendHex4(QByteArray& out, unsigned value)
{
    static constexpr char digits[] = "0123456789abcdef";
    out.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4) {
        out.append(digits[(value >> shift) & 0xF]);
    }
}

// Line breaks and control characters are escaped so that one entry never spans two lines.
bool needsUnicodeEscape(char32_t c)
{
    // Covers C0 controls, DEL, the C1 range and the two Unicode line and paragraph separators;
    // appendString handles tab, newline and the other short escapes before it calls this test.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Writes text as a quoted JSON string by walking UTF-16 units: ASCII goes out as one byte, other
// units as their UTF-8, and a valid surrogate pair as the four-byte UTF-8 of its code point.
void appendString(QByteArray& out, const QString& text)
{
    out.append('"');
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        // Only a high surrogate directly followed by a low one counts as a pair; a high one at the
        // end or before any other unit falls through and is escaped as a lone surrogate.
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out.append(QStringView(text).mid(i, 2).toUtf8());
            ++i;
            continue;
        }
        switch (unit) {
        case u'"': out.append("\\\""); continue;
        case u'\\': out.append("\\\\"); continue;
        case u'/': out.append("\\/"); continue;
        case u'\b': out.append("\\b"); continue;
        case u'\f': out.append("\\f"); continue;
        case u'\n': out.append("\\n"); continue;
        case u'\r': out.append("\\r"); continue;
        case u'\t': out.append("\\t"); continue;
        default: break;
        }
        // A lone surrogate has no UTF-8 form, and the reader drops a U+FEFF that starts a
        // string: both are escaped so that the line reads back as it was written.
        if (QChar::isSurrogate(unit) || unit == 0xFEFF || needsUnicodeEscape(unit)) {
            appendHex4(out, unit);
        } else if (unit < 0x80) {
            out.append(static_cast<char>(unit));
        } else {
            out.append(QStringView(text).mid(i, 1).toUtf8());
        }
    }
    out.append('"');
}

// Writes the context as an object whose members follow sortedKeys, so two equal maps give the same
// bytes; an empty map gives {}.
void appendContext(QByteArray& out, const QMap<QString, QString>& context)
{
    out.append('{');
    bool first = true;
    for (const QString& key : sortedKeys(context)) {
        if (!first) {
            out.append(',');
        }
        first = false;
        appendString(out, key);
        out.append(':');
        appendString(out, context.value(key));
    }
    out.append('}');
}

// Reads count ASCII digits at position as a decimal number, or returns -1 at the first non-digit:
// "0931" gives 931. Callers check the text's length first, so position + count stays inside it.
int digitsAt(QStringView text, qsizetype position, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[position + i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return -1;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

} // namespace

// Keeps QMap order unless some key holds a surrogate, and only then re-sorts by UTF-32: U+FF5E
// sorts after the surrogate unit 0xD83D in UTF-16, but before U+1F600 by code point.
QStringList sortedKeys(const QMap<QString, QString>& context)
{
    QStringList keys = context.keys();
    // QMap orders by UTF-16 code unit; code-point order differs only around surrogates.
    const bool hasSurrogates = std::any_of(keys.cbegin(), keys.cend(), [](const QString& key) {
        return std::any_of(key.cbegin(), key.cend(), [](QChar c) { return c.isSurrogate(); });
    });
    if (hasSurrogates) {
        std::sort(keys.begin(), keys.end(), [](const QString& lhs, const QString& rhs) {
            return lhs.toUcs4() < rhs.toUcs4();
        });
    }
    return keys;
}

// Converts to UTC and writes whole seconds, so 08:05:09.750 at +01:00 becomes 07:05:09Z; snprintf
// returns the number of characters written, which is the byte length.
QByteArray formatTimestamp(const QDateTime& timestamp)
{
    const QDateTime utc = timestamp.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", date.year(), date.month(),
                                     date.day(), time.hour(), time.minute(), time.second());
    return QByteArray(text, length);
}

std::optional<QDateTime> parseTimestamp(QStringView text)
{
    // yyyy-MM-ddTHH:mm:ss followed by Z or +hh:mm / -hh:mm
    if (text.size() != 20 && text.size() != 25) {
        return std::nullopt;
    }
    // The size is already 20 or 25, so every index read here and below exists.
    if (text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-') || text[10] != QLatin1Char('T')
        || text[13] != QLatin1Char(':') || text[16] != QLatin1Char(':')) {
        return std::nullopt;
    }
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) {
        return std::nullopt;
    }
    int offsetSeconds = 0;
    if (text.size() == 20) {
        if (text[19] != QLatin1Char('Z')) {
            return std::nullopt;
        }
    } else {
        const QChar sign = text[19];
        if ((sign != QLatin1Char('+') && sign != QLatin1Char('-')) || text[22] != QLatin1Char(':')) {
            return std::nullopt;
        }
        const int offsetHours = digitsAt(text, 20, 2);
        const int offsetMinutes = digitsAt(text, 23, 2);
        if (offsetHours < 0 || offsetMinutes < 0 || offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        // The offset in seconds, negative west of UTC: "+02:00" gives 7200.
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60 * (sign == QLatin1Char('-') ? -1 : 1);
    }
    const QDate date(year, month, day);
    // Seconds above 59 are refused, so a leap second ":60" does not parse; QDate rejects a day the
    // month lacks.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // Built as UTC from the written fields, then moved back by the offset: 01:30 at +02:00 becomes
    // 23:30 UTC on the previous day.
    QDateTime result(date, QTime(hour, minute, second), Qt::UTC);
    if (offsetSeconds != 0) {
        result = result.addSecs(-offsetSeconds);
    }
    // The writer has four digits for the UTC year: an offset must not carry it past them.
    const int utcYear = result.date().year();
    // 23:30 on the last day of year 9999 at -01:00 lands in year 10000 and is refused.
    if (utcYear < 1 || utcYear > 9999) {
        return std::nullopt;
    }
    return result;
}

std::optional<QUuid> parseUuid(const QString& text)
{
    // Requires exactly the 36-character hyphenated form before calling QUuid::fromString, which on
    // its own also accepts other spellings such as braces.
    if (text.size() != 36) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < 36; ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != QLatin1Char('-') : !isHexDigit(text[i])) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

QByteArray encode(const DiagnosticEvent& fields, const QUuid* id)
{
    QByteArray out;
    out.reserve(128 + fields.message.size() + fields.context.size() * 48);
    out.append("{\"category\":");
    appendString(out, rawValue(fields.category));
    out.append(",\"context\":");
    appendContext(out, fields.context);
    // A null id, as for an event, leaves the member out; otherwise its text sits where
    // alphabetical order puts it.
    if (id) {
        out.append(",\"id\":\"");
        out.append(uuidText(*id).toLatin1());
        out.append('"');
    }
    out.append(",\"level\":");
    appendString(out, rawValue(fields.level));
    out.append(",\"message\":");
    appendString(out, fields.message);
    out.append(",\"timestamp\":\"");
    out.append(formatTimestamp(fields.timestamp));
    out.append("\"}");
    return out;
}

std::optional<QJsonObject> parseObject(const QByteArray& json)
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error == QJsonParseError::IllegalUTF8String) {
        // Invalid bytes read as U+FFFD, like the rest of the file's text.
        document = QJsonDocument::fromJson(QString::fromUtf8(json).toUtf8(), &error);
    }
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

// Reads only the five shared members and ignores any others, such as an entry's "id"; a wrong
// type, an unknown category or level, a bad timestamp or any non-string context value gives none.
std::optional<DiagnosticEvent> decodeFields(const QJsonObject& object)
{
    const QJsonValue category = object.value(categoryKey);
    const QJsonValue context = object.value(contextKey);
    const QJsonValue level = object.value(levelKey);
    const QJsonValue message = object.value(messageKey);
    const QJsonValue timestamp = object.value(timestampKey);
    if (!category.isString() || !context.isObject() || !level.isString() || !message.isString()
        || !timestamp.isString()) {
        return std::nullopt;
    }
    const auto parsedCategory = diagnosticCategoryFromRaw(category.toString());
    const auto parsedLevel = diagnosticLevelFromRaw(level.toString());
    const auto parsedTimestamp = parseTimestamp(timestamp.toString());
    if (!parsedCategory || !parsedLevel || !parsedTimestamp) {
        return std::nullopt;
    }
    DiagnosticEvent event;
    const QJsonObject contextObject = context.toObject();
    for (auto it = contextObject.constBegin(); it != contextObject.constEnd(); ++it) {
        if (!it.value().isString()) {
            return std::nullopt;
        }
        event.context.insert(it.key(), it.value().toString());
    }
    event.timestamp = *parsedTimestamp;
    event.level = *parsedLevel;
    event.category = *parsedCategory;
    event.message = message.toString();
    return event;
}

} // namespace varnulo::diagnosticjson
