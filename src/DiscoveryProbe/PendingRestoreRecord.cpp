/*
 * Keeps the on-disk list of toggles a run has flipped, as a compact JSON array of {name, value}
 * objects. Each of add and remove reads the whole file, changes the entry list in memory and hands
 * it to store. store deletes the file when the list is empty and otherwise rewrites it atomically;
 * the object holds nothing but the path between calls. decode accepts both the current form and
 * the older script form, and splits elements into usable entries and unreadable raw text, which
 * callers may drop with keepOnly or move away with setAside.
 */
#include "DiscoveryProbe/PendingRestoreRecord.h"

#include "DiscoveryProbe/ProbeToggle.h"
#include "Support/AtomicFileWriter.h"
#include "Support/LinkedFileRemoval.h"
#include "Support/Error.h"
#include "Support/FileError.h"
#include "Support/RegularFileReader.h"
#include "Support/UnusableFileMove.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace varnulo {

namespace {

const QString nameKey = QStringLiteral("name");
const QString valueKey = QStringLiteral("value");
// The earlier form stored the script that set the value back.
const QString scriptKey = QStringLiteral("restoreScript");

// Turns one array element into an entry only when its name is one of ProbeToggle's and it carries
// a Boolean value or, failing that, a script equal to that toggle's setScript(true) or
// setScript(false); e.g. a Dark Mode element whose script ends "to false" yields {Dark Mode,
// false}. Any other element, including a non-object that reads as an empty object, yields none.
std::optional<PendingRestoreRecord::Entry> entryFrom(const QJsonObject& object)
{
    const ProbeToggle* toggle = ProbeToggle::named(object.value(nameKey).toString());
    if (!toggle || !object.value(nameKey).isString()) {
        return std::nullopt;
    }
    if (object.value(valueKey).isBool()) {
        return PendingRestoreRecord::Entry{toggle->name, object.value(valueKey).toBool()};
    }
    const QJsonValue script = object.value(scriptKey);
    for (const bool value : {true, false}) {
        if (script.isString() && script.toString() == toggle->setScript(value)) {
            return PendingRestoreRecord::Entry{toggle->name, value};
        }
    }
    return std::nullopt;
}

} // namespace

PendingRestoreRecord::PendingRestoreRecord(QString path)
    : m_path(std::move(path))
{
}

QByteArray PendingRestoreRecord::encode(const QList<Entry>& entries)
{
    QJsonArray array;
    for (const Entry& entry : entries) {
        array.append(QJsonObject{{nameKey, entry.name}, {valueKey, entry.value}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<PendingRestoreRecord::Contents> PendingRestoreRecord::decode(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    Contents contents;
    for (const QJsonValue& value : document.array()) {
        const std::optional<Entry> entry = entryFrom(value.toObject());
        // A later element for a name already kept is dropped silently, neither kept nor counted as
        // unreadable, so the first one written wins.
        const bool repeated = entry && std::any_of(contents.entries.cbegin(), contents.entries.cend(),
                                                   [&](const Entry& kept) { return kept.name == entry->name; });
        if (!entry) {
            // Kept as the element wrapped in a one-element array, e.g.
            // [{"name":"Foo","value":true}] for an unknown toggle, so the raw text can still be
            // reported.
            contents.unreadable.append(QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)));
        } else if (!repeated) {
            contents.entries.append(*entry);
        }
    }
    return contents;
}

std::optional<PendingRestoreRecord::Contents> PendingRestoreRecord::read() const
{
    try {
        // Read through a link at its place, as it is written: the folder is the user's own.
        const QByteArray data = RegularFileReader::readOrThrow(
            m_path, maximumSize, {QStringLiteral("not a regular file"), QStringLiteral("too large")});
        return decode(data);
    } catch (const FileError& error) {
        // A missing file is an empty record rather than an unreadable one, so a first run can add
        // entries; every other read failure yields none.
        if (error.errorNumber() == ENOENT) {
            return Contents{};
        }
        return std::nullopt;
    }
}

QList<PendingRestoreRecord::Entry> PendingRestoreRecord::entries() const
{
    const std::optional<Contents> contents = read();
    return contents ? contents->entries : QList<Entry>{};
}

std::optional<PendingRestoreRecord::Entry> PendingRestoreRecord::entry(const QString& name) const
{
    for (const Entry& entry : entries()) {
        if (entry.name == name) {
            return entry;
        }
    }
    return std::nullopt;
}

bool PendingRestoreRecord::add(const Entry& entry) const
{
    const std::optional<Contents> contents = read();
    if (!contents) {
        return false;
    }
    // An entry already there for this setting wins even when its value differs: adding {Dark Mode,
    // true} over {Dark Mode, false} leaves false and reports success without writing.
    for (const Entry& existing : contents->entries) {
        if (existing.name == entry.name) {
            return true;
        }
    }
    QList<Entry> entries = contents->entries;
    entries.append(entry);
    return store(entries);
}

bool PendingRestoreRecord::remove(const QString& name, bool readBack) const
{
    const std::optional<Contents> contents = read();
    if (!contents) {
        return false;
    }
    QList<Entry> entries = contents->entries;
    const qsizetype removed =
        entries.removeIf([&](const Entry& entry) { return entry.name == name && entry.value == readBack; });
    // With nothing matched and nothing unreadable the file stays untouched; otherwise store writes
    // only the readable entries, so unreadable ones are dropped whenever this writes.
    if (removed == 0 && contents->unreadable.isEmpty()) {
        return true;
    }
    return store(entries);
}

bool PendingRestoreRecord::keepOnly(const QList<Entry>& entries) const
{
    return store(entries);
}

std::optional<QString> PendingRestoreRecord::setAside() const
{
    return UnusableFileMove::moveAside(m_path);
}

bool PendingRestoreRecord::store(const QList<Entry>& entries) const
{
    try {
        // With nothing owed the file is removed rather than written as an empty array.
        if (entries.isEmpty()) {
            return LinkedFileRemoval::remove(m_path);
        }
        AtomicFileWriter::ensureFolder(QFileInfo(m_path).absolutePath());
        AtomicFileWriter::write(m_path, encode(entries), PreparedFileReplacement::SymbolicLinks::writeThrough);
        return true;
    } catch (const Error&) {
        return false;
    }
}

} // namespace varnulo
