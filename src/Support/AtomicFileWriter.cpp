#include "Support/AtomicFileWriter.h"

#include "Support/FileError.h"
#include "Support/PreparedFileReplacement.h"

#include <QDir>
#include <QFileInfo>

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

void AtomicFileWriter::write(const QString& targetPath, const QByteArray& data,
                             PreparedFileReplacement::SymbolicLinks links)
{
    PreparedFileReplacement::prepare(targetPath, data, links).commit();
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
