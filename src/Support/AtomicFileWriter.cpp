#include "Support/AtomicFileWriter.h"

#include "Support/FileError.h"
#include "Support/UuidText.h"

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

// Writes everything, retrying after interruptions and partial writes.
bool writeFully(int fd, const char* data, qsizetype size, int* errorNumber)
{
    qsizetype written = 0;
    while (written < size) {
        const ssize_t result = ::write(fd, data + written, static_cast<size_t>(size - written));
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            *errorNumber = errno;
            return false;
        }
        if (result == 0) {
            *errorNumber = EIO;
            return false;
        }
        written += result;
    }
    return true;
}

void syncFolder(const QString& folderPath)
{
    // Makes the rename durable; a folder that cannot be opened for syncing is not an error.
    const int fd = ::open(encodedPath(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void AtomicFileWriter::ensureFolder(const QString& folderPath)
{
    const QString absolute = QFileInfo(folderPath).absoluteFilePath();
    QStringList missing;
    QString current = QDir::cleanPath(absolute);
    while (!current.isEmpty() && !QFileInfo(current).exists()) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current) {
            break;
        }
        current = parent;
    }
    if (!QFileInfo(current).isDir() && !missing.contains(current)) {
        throw FileError(QStringLiteral("create the folder"), folderPath, ENOTDIR);
    }
    for (const QString& folder : missing) {
        if (::mkdir(encodedPath(folder).constData(), folderMode) != 0 && errno != EEXIST) {
            throw FileError(QStringLiteral("create the folder"), folder, errno);
        }
    }
}

void AtomicFileWriter::write(const QString& targetPath, const QByteArray& data)
{
    const QFileInfo target(targetPath);
    const QString folder = target.absolutePath();
    ensureFolder(folder);

    const QString temporaryPath = folder + QLatin1Char('/') + QLatin1Char('.') + target.fileName() + QLatin1Char('.')
        + uuidText(QUuid::createUuid()) + QStringLiteral(".tmp");
    const QByteArray temporary = encodedPath(temporaryPath);

    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode);
    if (fd < 0) {
        throw FileError(QStringLiteral("create the file"), temporaryPath, errno);
    }

    auto fail = [&](const QString& operation, int errorNumber, bool closeFirst) {
        if (closeFirst) {
            ::close(fd);
        }
        ::unlink(temporary.constData());
        throw FileError(operation, targetPath, errorNumber);
    };

    int errorNumber = 0;
    if (!writeFully(fd, data.constData(), data.size(), &errorNumber)) {
        fail(QStringLiteral("write"), errorNumber, true);
    }
    if (::fsync(fd) != 0) {
        fail(QStringLiteral("flush"), errno, true);
    }
    if (::close(fd) != 0) {
        fail(QStringLiteral("close"), errno, false);
    }
    if (::rename(temporary.constData(), encodedPath(target.absoluteFilePath()).constData()) != 0) {
        fail(QStringLiteral("replace"), errno, false);
    }
    syncFolder(folder);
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
