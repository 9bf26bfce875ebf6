#include "DiscoveryProbe/PendingRestoreRecord.h"

#include "Support/AtomicFileWriter.h"
#include "Support/Error.h"
#include "Support/RegularFileReader.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace varnulo {

namespace {

const QString nameKey = QStringLiteral("name");
const QString scriptKey = QStringLiteral("restoreScript");

} // namespace

PendingRestoreRecord::PendingRestoreRecord(QString path)
    : m_path(std::move(path))
{
}

QList<PendingRestoreRecord::Entry> PendingRestoreRecord::entries() const
{
    const std::optional<QByteArray> data = RegularFileReader::read(m_path, maximumSize);
    if (!data) {
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    QList<Entry> entries;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        if (object.value(nameKey).isString() && object.value(scriptKey).isString()) {
            entries.append(Entry{object.value(nameKey).toString(), object.value(scriptKey).toString()});
        }
    }
    return entries;
}

bool PendingRestoreRecord::add(const Entry& entry) const
{
    QList<Entry> current = entries();
    // The value from before the earliest flip is the one to go back to.
    for (const Entry& existing : current) {
        if (existing.name == entry.name) {
            return true;
        }
    }
    current.append(entry);
    return store(current);
}

bool PendingRestoreRecord::remove(const QString& name) const
{
    QList<Entry> current = entries();
    current.removeIf([&](const Entry& entry) { return entry.name == name; });
    if (current.isEmpty()) {
        return QFile::remove(m_path) || !QFileInfo::exists(m_path);
    }
    return store(current);
}

bool PendingRestoreRecord::store(const QList<Entry>& entries) const
{
    QJsonArray array;
    for (const Entry& entry : entries) {
        array.append(QJsonObject{{nameKey, entry.name}, {scriptKey, entry.restoreScript}});
    }
    try {
        AtomicFileWriter::ensureFolder(QFileInfo(m_path).absolutePath());
        AtomicFileWriter::write(m_path, QJsonDocument(array).toJson(QJsonDocument::Compact));
        return true;
    } catch (const Error&) {
        return false;
    }
}

} // namespace varnulo
