/*
 * Keeps one stored sample of Space identities, keyed by uuid, and reports how each new sample
 * differs from the previous one. diff chooses the baseline: the stored value via load while the
 * store is usable, otherwise the last sample held in the shared RunState. It then writes the new
 * sample to memory and, if possible, to the store. encode and decode map records to a compact JSON
 * object keyed by uuid. Because RunState sits behind a shared_ptr, copies of one journal share the
 * fallback sample and the one-time notices.
 */
#include "DiscoveryProbe/SpaceIdentityJournal.h"

#include "DiscoveryProbe/ProbeValueReader.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace varnulo {
namespace {

template<typename T>
void addChange(QStringList& changes, const char* name, const std::optional<T>& before, const std::optional<T>& after)
{
    // A change is added only when the two optionals differ; an absent side prints through
    // numberOrNil.
    if (before != after) {
        changes.append(QLatin1String(name) + QLatin1Char(' ') + ProbeValueReader::numberOrNil(before) + QStringLiteral("->")
                       + ProbeValueReader::numberOrNil(after));
    }
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

SpaceIdentityJournal::SpaceIdentityJournal(std::shared_ptr<SpaceIdentityJournalStoring> storage)
    : m_storage(std::move(storage))
{
}

SpaceIdentityJournal::Records SpaceIdentityJournal::load() const
{
    // An undecodable stored value counts as nothing stored, so the next diff reports every
    // identity as new.
    const auto data = m_storage->load();
    if (!data) {
        return {};
    }
    return decode(*data).value_or(Records{});
}

bool SpaceIdentityJournal::save(const Records& records) const
{
    return m_storage->save(encode(records));
}

QStringList SpaceIdentityJournal::diff(const QList<SpaceIdentityRecord>& records, const QString& reason, bool store) const
{
    const std::optional<QString> unavailable = m_storage->unavailableReason();
    // Once a save has failed, the store is no longer read this run, so an older stored value
    // cannot become the baseline.
    const bool ownMemory = unavailable || m_run->storeFailed;
    // With no earlier sample in memory the baseline is empty, so every identity is reported as
    // new.
    const Records previous = ownMemory ? m_run->lastSample.value_or(Records{}) : load();
    const Records current = keyed(records);
    QStringList lines;
    // unusableReported lives in the shared RunState, so this notice appears once across all copies
    // of the journal.
    if (unavailable && !m_run->unusableReported) {
        m_run->unusableReported = true;
        lines.append(QStringLiteral("Identity journal unavailable: ") + *unavailable
                     + QStringLiteral(". Samples are compared within this run only."));
    }
    lines.append(diffLines(previous, current, reason));
    // With store false, neither memory nor the store changes, so the next sample is compared with
    // the last sample that was kept.
    if (!store) {
        return lines;
    }
    // Memory is updated even while the store works, so a later save failure still leaves a
    // baseline.
    m_run->lastSample = current;
    // Saving is skipped while the store is unavailable and is otherwise tried on every sample.
    // Once storeFailed is set it stays set, and the notice is skipped if an unavailable notice was
    // already given.
    if (!unavailable && !save(current) && !m_run->storeFailed) {
        m_run->storeFailed = true;
        if (!m_run->unusableReported) {
            m_run->unusableReported = true;
            lines.append(QStringLiteral("Identity journal could not be stored. Samples are compared within this run only."));
        }
    }
    return lines;
}

SpaceIdentityJournal::Records SpaceIdentityJournal::keyed(const QList<SpaceIdentityRecord>& records)
{
    Records keyedRecords;
    for (const SpaceIdentityRecord& record : records) {
        if (!keyedRecords.contains(record.uuid)) {
            keyedRecords.insert(record.uuid, record);
        }
    }
    return keyedRecords;
}

QStringList SpaceIdentityJournal::diffLines(const Records& previous, const Records& current, const QString& reason)
{
    QStringList lines;
    lines.append(QStringLiteral("Identity journal: reason=") + reason + QStringLiteral(" previous=")
                 + QString::number(previous.size()) + QStringLiteral(" current=") + QString::number(current.size()));
    QStringList added;
    // Output order is the header, new, missing, then changed. QMap iteration puts uuids in
    // ascending order. For previous {a,b} and current {b,c}, this gives new c, missing a, and b
    // checked field by field.
    for (auto it = current.constKeyValueBegin(); it != current.constKeyValueEnd(); ++it) {
        if (!previous.contains(it->first)) {
            added.append(it->first);
        }
    }
    if (!added.isEmpty()) {
        lines.append(QStringLiteral("Identity journal new UUIDs=") + added.join(QLatin1Char(',')));
    }
    QStringList missing;
    for (auto it = previous.constKeyValueBegin(); it != previous.constKeyValueEnd(); ++it) {
        if (!current.contains(it->first)) {
            missing.append(it->first);
        }
    }
    if (!missing.isEmpty()) {
        lines.append(QStringLiteral("Identity journal missing UUIDs=") + missing.join(QLatin1Char(',')));
    }
    for (auto it = current.constKeyValueBegin(); it != current.constKeyValueEnd(); ++it) {
        const auto before = previous.constFind(it->first);
        // Identities new in this sample, and records equal to their previous version, produce no
        // change line.
        if (before == previous.constEnd() || *before == it->second) {
            continue;
        }
        const SpaceIdentityRecord& old = *before;
        const SpaceIdentityRecord& now = it->second;
        QStringList changes;
        addChange(changes, "managedID", old.managedID, now.managedID);
        if (old.displayID != now.displayID) {
            changes.append(QStringLiteral("displayID ") + old.displayID + QStringLiteral("->") + now.displayID);
        }
        // Plain fields are wrapped in optionals so the one addChange template can compare and
        // print them.
        addChange(changes, "displayIndex", std::optional(old.displayIndex), std::optional(now.displayIndex));
        addChange(changes, "spaceIndexOnDisplay", std::optional(old.spaceIndexOnDisplay),
                  std::optional(now.spaceIndexOnDisplay));
        addChange(changes, "desktopNumberOnDisplay", old.desktopNumberOnDisplay, now.desktopNumberOnDisplay);
        addChange(changes, "globalRegularDesktopNumber", old.globalRegularDesktopNumber, now.globalRegularDesktopNumber);
        addChange(changes, "type", old.type, now.type);
        if (old.isFullscreenByTileLayout != now.isFullscreenByTileLayout) {
            changes.append(QStringLiteral("fullscreenByTileLayout ") + flag(old.isFullscreenByTileLayout) + QStringLiteral("->")
                           + flag(now.isFullscreenByTileLayout));
        }
        lines.append(QStringLiteral("Identity journal changed uuid=") + it->first + QLatin1Char(' ')
                     + changes.join(QStringLiteral("; ")));
    }
    return lines;
}

QByteArray SpaceIdentityJournal::encode(const Records& records)
{
    QJsonObject object;
    // The JSON key is the map key, which keyed takes from each record's uuid.
    for (auto it = records.constKeyValueBegin(); it != records.constKeyValueEnd(); ++it) {
        object.insert(it->first, it->second.toJson());
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<SpaceIdentityJournal::Records> SpaceIdentityJournal::decode(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Anything but a well-formed JSON object is refused.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    Records records;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // A single malformed entry rejects the whole document, which load then treats as empty.
        if (!it.value().isObject()) {
            return std::nullopt;
        }
        auto record = SpaceIdentityRecord::fromJson(it.value().toObject());
        if (!record) {
            return std::nullopt;
        }
        // The record is stored under its JSON key, not under the uuid field inside it.
        records.insert(it.key(), *record);
    }
    return records;
}

} // namespace varnulo
