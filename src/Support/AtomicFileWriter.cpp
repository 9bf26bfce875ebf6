/*
 * Implements whole-file writes, exclusive new-file creation, folder creation and record appends
 * with raw POSIX calls, turning each failing errno into a FileError. Replacing writes go to
 * PreparedFileReplacement's prepare-then-commit. writeNew writes a uniquely named temporary file,
 * syncs it, moves it into place without replacing anything, and removes the temporary on any
 * failure. writeNew and appendRecord call ensureFolder first, so the parent chain exists with mode
 * 0700.
 */
#include "Support/AtomicFileWriter.h"

#include "Support/FileError.h"
#include "Support/PreparedFileReplacement.h"
#include "Support/UnusableFileMove.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnulo {
namespace {

constexpr mode_t fileMode = 0600;
constexpr mode_t folderMode = 0700;

QByteArray encodedPath(const QString& path) { return QFile::encodeName(path); }

} // namespace

void AtomicFileWriter::ensureFolder(const QString& folderPath)
{
    const QString absolute = QFileInfo(folderPath).absoluteFilePath();
    QStringList missing;
    QString current = QDir::cleanPath(absolute);
    // This walks upward and collects the missing ancestors, outermost first. For example, if /a
    // exists and /a/b/c does not, missing becomes [/a/b, /a/b/c] and current stops at /a.
    while (!current.isEmpty() && !QFileInfo(current).exists()) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        // A root's parent is itself, so the walk stops there instead of looping forever.
        if (parent == current) {
            break;
        }
        current = parent;
    }
    // The nearest existing ancestor must be a folder; an existing file in the chain gives ENOTDIR.
    if (!QFileInfo(current).isDir() && !missing.contains(current)) {
        throw FileError(QStringLiteral("create the folder"), folderPath, ENOTDIR);
    }
    for (const QString& folder : missing) {
        // EEXIST is tolerated so that a folder created by someone else in the meantime does not
        // fail the call.
        if (::mkdir(encodedPath(folder).constData(), folderMode) != 0 && errno != EEXIST) {
            throw FileError(QStringLiteral("create the folder"), folder, errno);
        }
    }
}

void AtomicFileWriter::write(const QString& targetPath, const QByteArray& data,
                             PreparedFileReplacement::SymbolicLinks links)
{
    PreparedFileReplacement::prepare(targetPath, data, links).commit();
}

void AtomicFileWriter::writeNew(const QString& targetPath, const QByteArray& data)
{
    const QFileInfo target(targetPath);
    ensureFolder(target.absolutePath());
    const QString temporary = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp");
    const int fd = ::open(encodedPath(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode);
    if (fd < 0) {
        throw FileError(QStringLiteral("create"), temporary, errno);
    }
    int error = 0;
    // The loop retries partial writes and EINTR. A zero-byte write counts as EIO so the loop
    // cannot spin forever.
    for (qsizetype written = 0; written < data.size() && error == 0;) {
        const ssize_t result = ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (result > 0) {
            written += result;
        } else if (result == 0 || errno != EINTR) {
            error = result == 0 ? EIO : errno;
        }
    }
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    // The descriptor is closed on every path, but a close error is recorded only when nothing
    // failed before, so the first error is the one reported.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0) {
        error = UnusableFileMove::renameWithoutReplacing(temporary, targetPath);
    }
    // Any failure removes the temporary, so the target name is never touched.
    if (error != 0) {
        ::unlink(encodedPath(temporary).constData());
        throw FileError(QStringLiteral("write"), targetPath, error);
    }
}

void AtomicFileWriter::appendRecord(const QString& filePath, const QByteArray& data)
{
    ensureFolder(QFileInfo(filePath).absolutePath());
    const int fd = ::open(encodedPath(filePath).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, fileMode);
    if (fd < 0) {
        throw FileError(QStringLiteral("open"), filePath, errno);
    }
    ssize_t result;
    do {
        result = ::write(fd, data.constData(), static_cast<size_t>(data.size()));
    } while (result < 0 && errno == EINTR);
    const int writeError = result < 0 ? errno : (result != data.size() ? EIO : 0);
    const int closeResult = ::close(fd);
    if (writeError != 0) {
        throw FileError(QStringLiteral("append to"), filePath, writeError);
    }
    if (closeResult != 0) {
        throw FileError(QStringLiteral("close"), filePath, errno);
    }
}

} // namespace varnulo
