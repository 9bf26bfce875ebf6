/*
 * Maps diagnostic levels and categories to and from their case-name text, defines the instant that
 * marks an event without a time, stamps new events with the current UTC time, and hashes events
 * including their context. The JSON form of an event goes through the same coding as stored
 * entries, without an id.
 */
#include "Diagnostics/DiagnosticEvent.h"

#include "Diagnostics/DiagnosticJsonCoding.h"
#include "Support/EnumText.h"


namespace varnulo {
QString rawValue(DiagnosticLevel level)
{
    return EnumText::name(level);
}

QString rawValue(DiagnosticCategory category)
{
    return EnumText::name(category);
}

std::optional<DiagnosticLevel> diagnosticLevelFromRaw(const QString& raw)
{
    return EnumText::value<DiagnosticLevel>(raw);
}

std::optional<DiagnosticCategory> diagnosticCategoryFromRaw(const QString& raw)
{
    return EnumText::value<DiagnosticCategory>(raw);
}

QDateTime DiagnosticEvent::unspecifiedTimestamp()
{
    // A function-local static, built once on the first call.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference;
}

DiagnosticEvent DiagnosticEvent::now(DiagnosticLevel level, DiagnosticCategory category, QString message,
                                     QMap<QString, QString> context)
{
    DiagnosticEvent event;
    event.timestamp = QDateTime::currentDateTimeUtc();
    event.level = level;
    event.category = category;
    event.message = std::move(message);
    event.context = std::move(context);
    return event;
}

bool DiagnosticEvent::hasUnspecifiedTimestamp() const
{
    // An invalid date-time counts as unspecified too, so it is treated like an event with no time
    // given.
    return !timestamp.isValid() || timestamp == unspecifiedTimestamp();
}

size_t qHashDiagnosticContext(const QMap<QString, QString>& context, size_t seed) noexcept
{
    // QMap walks its keys in ascending order, so equal maps combine the same pairs in the same
    // order and hash alike.
    QtPrivate::QHashCombine combine;
    for (auto it = context.constBegin(); it != context.constEnd(); ++it) {
        seed = combine(seed, it.key());
        seed = combine(seed, it.value());
    }
    return seed;
}

size_t qHash(const DiagnosticEvent& event, size_t seed) noexcept
{
    seed = qHashMulti(seed, event.timestamp, event.level, event.category, event.message);
    return qHashDiagnosticContext(event.context, seed);
}

QByteArray encodeDiagnosticEvent(const DiagnosticEvent& event)
{
    // A null id pointer leaves out the "id" key.
    return diagnosticjson::encode(event, nullptr);
}

std::optional<DiagnosticEvent> decodeDiagnosticEvent(const QByteArray& json)
{
    const auto object = diagnosticjson::parseObject(json);
    if (!object) {
        return std::nullopt;
    }
    // Bad JSON, or an object whose fields do not decode, gives none.
    return diagnosticjson::decodeFields(*object);
}

} // namespace varnulo
