#include "Support/ExclusiveLockFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnulo {

ExclusiveLockFile::Attempt ExclusiveLockFile::tryLock(const QString& path, const QByteArray& note,
                                                      qsizetype maximumNoteSize)
{
    Attempt attempt;
    const QByteArray encoded = QFile::encodeName(path);
    // Never truncated on open: the file of a live holder keeps naming it.
    int descriptor = ::open(encoded.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    bool writable = true;
    if (descriptor < 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
        // An existing file on a read-only file system (or one we may only read) still locks:
        // flock needs no write access. Only the note cannot be left.
        const int openError = errno;
        descriptor = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        writable = false;
        if (descriptor < 0) {
            errno = errno == ENOENT ? openError : errno;
        }
    }
    if (descriptor < 0) {
        attempt.failure = Failure::cannotOpen;
        attempt.errorNumber = errno;
        return attempt;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        attempt.failure = Failure::notRegularFile;
        return attempt;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        attempt.errorNumber = errno;
        if (attempt.errorNumber == EWOULDBLOCK) {
            attempt.failure = Failure::heldByAnother;
            QByteArray held(maximumNoteSize, '\0');
            const ssize_t length = ::pread(descriptor, held.data(), static_cast<size_t>(held.size()), 0);
            attempt.holderNote = held.left(length > 0 ? length : 0);
        } else {
            attempt.failure = Failure::cannotLock;
        }
        ::close(descriptor);
        return attempt;
    }
    if (writable && ::ftruncate(descriptor, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(descriptor, note.constData(), static_cast<size_t>(note.size()), 0);
    }
    attempt.descriptor = descriptor;
    return attempt;
}

} // namespace varnulo
