#include "Diagnostics/DiagnosticEntry.h"

#include "Diagnostics/DiagnosticJsonCoding.h"
#include "Support/UuidText.h"

namespace varnulo {

QString DiagnosticEntry::idText() const { return uuidText(id); }

size_t qHash(const DiagnosticEntry& entry, size_t seed) noexcept
{
    seed = qHashMulti(seed, entry.id, entry.timestamp, entry.level, entry.category, entry.message);
    return qHashDiagnosticContext(entry.context, seed);
}

bool diagnosticEntryPrecedes(const DiagnosticEntry& lhs, const DiagnosticEntry& rhs)
{
    // Stored times have whole seconds, so many entries share one; only the order in which they
    // stand in their file tells which came first, and a stable sort keeps it.
    return lhs.timestamp.toMSecsSinceEpoch() < rhs.timestamp.toMSecsSinceEpoch();
}

QByteArray encodeDiagnosticEntry(const DiagnosticEntry& entry)
{
    DiagnosticEvent fields{entry.timestamp, entry.level, entry.category, entry.message, entry.context};
    return diagnosticjson::encode(fields, &entry.id);
}

std::optional<DiagnosticEntry> decodeDiagnosticEntry(const QByteArray& json)
{
    const auto object = diagnosticjson::parseObject(json);
    if (!object) {
        return std::nullopt;
    }
    const QJsonValue id = object->value(QLatin1String("id"));
    if (!id.isString()) {
        return std::nullopt;
    }
    const auto uuid = diagnosticjson::parseUuid(id.toString());
    auto fields = diagnosticjson::decodeFields(*object);
    if (!uuid || !fields) {
        return std::nullopt;
    }
    return DiagnosticEntry{*uuid, fields->timestamp, fields->level, fields->category, std::move(fields->message),
                           std::move(fields->context)};
}

} // namespace varnulo
