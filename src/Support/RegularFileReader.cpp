/*
 * Opens a path without blocking, checks with fstat on that same descriptor that it is a regular
 * file within the bound, and reads it in 64 KiB chunks. attemptRead gathers the bytes and either
 * an errno or a refusal, and the two public readers turn that into an empty optional or a
 * FileError.
 */
#include "Support/RegularFileReader.h"

#include "Support/FileError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnulo {
namespace {

enum class Refusal { none, notRegular, folder, tooLarge };

// At most one of systemError and refusal is set; bytes survive only when neither is.
struct Attempt {
    QByteArray bytes;
    int systemError = 0;
    Refusal refusal = Refusal::none;
    bool succeeded() const { return systemError == 0 && refusal == Refusal::none; }
};

Attempt attemptRead(const QString& path, qint64 maximumSize, RegularFileReader::SymbolicLinks links)
{
    Attempt attempt;
    const bool refuseLinks = links == RegularFileReader::SymbolicLinks::refuse;
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer, and checking the open
    // descriptor rather than the path means the file checked is the file read.
    const int descriptor = ::open(QFile::encodeName(path).constData(),
                                  O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (refuseLinks ? O_NOFOLLOW : 0));
    if (descriptor < 0) {
        // O_NOFOLLOW fails with ELOOP on a link in the last place: not a regular file.
        if (refuseLinks && errno == ELOOP) {
            attempt.refusal = Refusal::notRegular;
        } else {
            attempt.systemError = errno;
        }
        return attempt;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        attempt.systemError = errno;
    } else if (S_ISDIR(status.st_mode)) {
        attempt.refusal = Refusal::folder;
    } else if (!S_ISREG(status.st_mode)) {
        attempt.refusal = Refusal::notRegular;
    } else if (status.st_size > maximumSize) {
        attempt.refusal = Refusal::tooLarge;
    } else {
        attempt.bytes.reserve(static_cast<qsizetype>(std::min<qint64>(status.st_size, maximumSize)));
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                attempt.systemError = errno;
                break;
            }
            if (count == 0) {
                break;
            }
            // The fstat size can be stale, so growth after the check is still cut off here: with a
            // bound of 100000 and 65536 bytes held, a second 65536-byte chunk makes 131072 and is
            // refused.
            if (attempt.bytes.size() + count > maximumSize) {
                attempt.refusal = Refusal::tooLarge;
                break;
            }
            attempt.bytes.append(buffer, count);
        }
    }
    ::close(descriptor);
    // A partial read is dropped, so no caller ever sees a truncated file.
    if (!attempt.succeeded()) {
        attempt.bytes.clear();
    }
    return attempt;
}

} // namespace

std::optional<QByteArray> RegularFileReader::read(const QString& path, qint64 maximumSize, SymbolicLinks links)
{
    Attempt attempt = attemptRead(path, maximumSize, links);
    if (!attempt.succeeded()) {
        return std::nullopt;
    }
    return std::move(attempt.bytes);
}

QByteArray RegularFileReader::readOrThrow(const QString& path, qint64 maximumSize, const Refusals& refusals,
                                          SymbolicLinks links)
{
    Attempt attempt = attemptRead(path, maximumSize, links);
    const QString operation = QStringLiteral("read");
    if (attempt.systemError != 0) {
        throw FileError(operation, path, attempt.systemError);
    }
    switch (attempt.refusal) {
    case Refusal::none:
        break;
    case Refusal::folder:
        // A folder normally reports the caller's notRegular text; only folderAsSystemError turns
        // it into EISDIR's system text.
        if (refusals.folderAsSystemError) {
            throw FileError(operation, path, EISDIR);
        }
        throw FileError(operation, path, refusals.notRegular);
    case Refusal::notRegular:
        throw FileError(operation, path, refusals.notRegular);
    case Refusal::tooLarge:
        throw FileError(operation, path, refusals.tooLarge);
    }
    return std::move(attempt.bytes);
}

} // namespace varnulo
