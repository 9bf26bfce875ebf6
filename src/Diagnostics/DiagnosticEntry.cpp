#include "Diagnostics/DiagnosticEntry.h"

#include "Diagnostics/DiagnosticJsonCoding.h"
#include "Support/UuidText.h"

#include <tuple>

namespace varnulo {

QString DiagnosticEntry::idText() const { return uuidText(id); }

size_t qHash(const DiagnosticEntry& entry, size_t seed) noexcept
{
    seed = qHashMulti(seed, entry.id, entry.timestamp, entry.level, entry.category, entry.message);
    return qHashDiagnosticContext(entry.context, seed);
}

bool diagnosticEntryPrecedes(const DiagnosticEntry& lhs, const DiagnosticEntry& rhs)
{
    const qint64 left = lhs.timestamp.toMSecsSinceEpoch();
    const qint64 right = rhs.timestamp.toMSecsSinceEpoch();
    if (left != right) {
        return left < right;
    }
    // The upper-case hexadecimal text orders like the UUID's fields read in order.
    const QUuid& a = lhs.id;
    const QUuid& b = rhs.id;
    return std::tie(a.data1, a.data2, a.data3, a.data4[0], a.data4[1], a.data4[2], a.data4[3], a.data4[4], a.data4[5],
                    a.data4[6], a.data4[7])
        < std::tie(b.data1, b.data2, b.data3, b.data4[0], b.data4[1], b.data4[2], b.data4[3], b.data4[4], b.data4[5],
                   b.data4[6], b.data4[7]);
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
