/*
 * Gives keys of an INI file new values under QSettings' lock file, touching only the lines that
 * must change. write() refuses a lock path that is not a regular file, takes the lock, and reads
 * the current text and mode. An absent file counts as empty text with mode 0600.
 * SettingsFileReading then reads that text as QSettings would, and only the keys whose reading
 * differs go to SettingsFileText::candidates. Each candidate is written to a prepared temporary
 * file, read back, and checked by readsBack against every wanted value and every other key; the
 * first that passes is committed.
 */
#include "Support/SettingsFileWriter.h"

#include "Support/AtomicFileWriter.h"
#include "Support/Error.h"
#include "Support/FileError.h"
#include "Support/PreparedFileReplacement.h"
#include "Support/RegularFileReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace varnulo {
namespace {

// Mode of a file that does not exist yet; write() skips the chmod of the replacement when the
// existing file's mode equals it.
constexpr mode_t newFileMode = 0600;

// QVariant(true) is compared as the text "true" and the number 5 as "5", which is what QSettings
// returns for them; a QByteArray stays bytes.
QVariant asRead(const QVariant& value)
{
    // QSettings gives back text for everything but bytes.
    return value.typeId() == QMetaType::QByteArray ? value : QVariant(value.toString());
}

bool holds(const SettingsFileWriter::Value& wanted, const QVariant& read)
{
    return SettingsFileReading::sameValue(read, asRead(wanted.value));
}

SettingsFileWriter::Result failed(QString reason)
{
    return SettingsFileWriter::Result{std::move(reason), QByteArray(), {}};
}

} // namespace

// Example: before {a: "1", b: "2"} and values {a: "3"}, with after {a: "3", b: "2", c: "x"}, leave
// others {b, c} against previous {b}, so the size check fails and the extra key refuses the text.
bool SettingsFileWriter::readsBack(const SettingsFileReading::Values& before, const SettingsFileReading::Values& after,
                                   const QList<Value>& values)
{
    // An error status that the old text already had is tolerated; only a new one refuses the text.
    if (after.status != QSettings::NoError && after.status != before.status) {
        return false;
    }
    QMap<QString, QVariant> others = after.values;
    for (const Value& value : values) {
        const auto read = others.constFind(value.key);
        if (read == others.constEnd() || !holds(value, *read)) {
            return false;
        }
        // Removed so that only the other keys remain to compare; a key listed twice in values is
        // then not found the second time, and the result is false.
        others.remove(value.key);
    }
    QMap<QString, QVariant> previous = before.values;
    for (const Value& value : values) {
        previous.remove(value.key);
    }
    // Equal sizes plus every previous key found with the same value make the two maps equal, so no
    // key was lost, added or changed.
    if (others.size() != previous.size()) {
        return false;
    }
    for (auto it = previous.constKeyValueBegin(); it != previous.constKeyValueEnd(); ++it) {
        const auto read = others.constFind(it->first);
        if (read == others.constEnd() || !SettingsFileReading::sameValue(it->second, *read)) {
            return false;
        }
    }
    return true;
}

SettingsFileWriter::Result SettingsFileWriter::write(const QString& path, const QList<Value>& values, qint64 maximumSize)
{
    try {
        AtomicFileWriter::ensureFolder(QFileInfo(path).absolutePath());
    } catch (...) {
        return failed(describeCurrentException());
    }
    // QSettings' own lock, so that a program writing through QSettings does not interleave. A lock
    // path that is no regular file would hold the lock up.
    const QString lockPath = path + QStringLiteral(".lock");
    struct stat lockStatus {};
    // lstat, so a symbolic link at the lock path is refused too; a lock file that does not exist
    // yet passes, and QLockFile creates it.
    if (::lstat(QFile::encodeName(lockPath).constData(), &lockStatus) == 0 && !S_ISREG(lockStatus.st_mode)) {
        return failed(QStringLiteral("its lock file %1 is not a regular file").arg(lockPath));
    }
    QLockFile lock(lockPath);
    if (!lock.tryLock(lockWaitMilliseconds)) {
        return failed(QStringLiteral("its lock file %1 is held or cannot be made").arg(lockPath));
    }

    const QByteArray encodedPath = QFile::encodeName(path);
    QByteArray current;
    mode_t mode = newFileMode;
    struct stat status {};
    // stat follows links, so the text and mode are those of the link's target; when stat fails,
    // the file is treated as new and empty.
    if (::stat(encodedPath.constData(), &status) == 0) { // a link to no file yet is written through
        // A file the user made read-only stays as it is, as QSettings leaves it.
        if (::access(encodedPath.constData(), W_OK) != 0) {
            return failed(FileError::reason(errno));
        }
        // nullopt covers a file that is not regular or is larger than maximumSize.
        const std::optional<QByteArray> read = RegularFileReader::read(path, maximumSize);
        if (!read) {
            return failed(QStringLiteral("it cannot be read"));
        }
        current = *read;
        // Keeps the permission bits, set-id and sticky bits included, and drops the file-type
        // bits.
        mode = status.st_mode & 07777;
    }
    const std::optional<SettingsFileReading::Values> before = SettingsFileReading::ofText(current);
    if (!before) {
        return failed(QStringLiteral("a copy to check it against could not be written to %1").arg(QDir::tempPath()));
    }

    QList<std::pair<QString, QByteArray>> changes;
    for (const Value& value : values) {
        const auto read = before->values.constFind(value.key);
        // A key already read as wanted keeps its line untouched; only missing or differing keys
        // are edited.
        if (read == before->values.constEnd() || !holds(value, *read)) {
            changes.append({value.key, SettingsFileText::encodedValue(value.value)});
        }
    }
    if (changes.isEmpty()) {
        // Nothing to write: the file is not replaced, and the result carries its current text with
        // no edits.
        return Result{std::nullopt, current, {}};
    }
    try {
        // candidates returns none when a changed value runs on over a line end, which leads to the
        // failure after the loop.
        for (const SettingsFileText::Candidate& candidate : SettingsFileText::candidates(current, changes)) {
            // Read back from the very file that would take the old one's place.
            PreparedFileReplacement prepared = PreparedFileReplacement::prepare(
                path, candidate.text, PreparedFileReplacement::SymbolicLinks::writeThrough);
            // Checked against all values, not only the changed ones, and against every other key
            // of the old reading.
            if (!readsBack(*before, SettingsFileReading::ofFile(prepared.temporaryPath()), values)) {
                continue;
            }
            // chmod goes on the temporary file before commit, so the replaced file keeps the old
            // mode.
            if (mode != newFileMode && ::chmod(QFile::encodeName(prepared.temporaryPath()).constData(), mode) != 0) {
                return failed(FileError::reason(errno));
            }
            prepared.commit();
            return Result{std::nullopt, candidate.text, candidate.edits};
        }
    } catch (...) {
        return failed(describeCurrentException());
    }
    return failed(QStringLiteral("the changed file would not read back as saved (an open quote or a backslash at the end "
                                 "of a line takes in the lines after it)"));
}

} // namespace varnulo
