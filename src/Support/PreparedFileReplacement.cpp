#include "Support/PreparedFileReplacement.h"

#include "Support/AtomicFileWriter.h"
#include "Support/FileError.h"
#include "Support/SymbolicLinkChain.h"
#include "Support/UuidText.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace varnulo {
namespace {

constexpr mode_t fileMode = 0600;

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

// The file a link at `path` leads to, which a write through the link replaces; empty when `path` is
// no link. Throws when the link leads nowhere a file can be written.
QString linkedFile(const QString& path)
{
    const SymbolicLinkChain::End end = SymbolicLinkChain::follow(path);
    if (!end.throughLink) {
        return QString();
    }
    const QString target = QStringLiteral("\u201C%1\u201D").arg(end.path);
    if (end.errorNumber == ENOENT || end.errorNumber == ENOTDIR) {
        struct stat folder {};
        if (::stat(encodedPath(QFileInfo(end.path).path()).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
            throw FileError(QStringLiteral("write"), path,
                            QStringLiteral("it is a symbolic link to %1, whose folder is missing").arg(target));
        }
        return end.path;
    }
    if (end.errorNumber != 0) {
        throw FileError(QStringLiteral("write"), path,
                        QStringLiteral("it is a symbolic link that cannot be followed (%1)")
                            .arg(FileError::reason(end.errorNumber)));
    }
    struct stat status {};
    if (::stat(encodedPath(end.path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw FileError(QStringLiteral("write"), path,
                        QStringLiteral("it is a symbolic link to %1, which is not a regular file").arg(target));
    }
    return end.path;
}

} // namespace

PreparedFileReplacement::PreparedFileReplacement(QString targetPath, QString absoluteTargetPath,
                                                 QString temporaryPath)
    : m_targetPath(std::move(targetPath)), m_absoluteTargetPath(std::move(absoluteTargetPath)),
      m_temporaryPath(std::move(temporaryPath))
{
}

PreparedFileReplacement::PreparedFileReplacement(PreparedFileReplacement&& other) noexcept
    : m_targetPath(std::move(other.m_targetPath)), m_absoluteTargetPath(std::move(other.m_absoluteTargetPath)),
      m_temporaryPath(std::exchange(other.m_temporaryPath, QString()))
{
}

PreparedFileReplacement& PreparedFileReplacement::operator=(PreparedFileReplacement&& other) noexcept
{
    if (this != &other) {
        discard();
        m_targetPath = std::move(other.m_targetPath);
        m_absoluteTargetPath = std::move(other.m_absoluteTargetPath);
        m_temporaryPath = std::exchange(other.m_temporaryPath, QString());
    }
    return *this;
}

PreparedFileReplacement::~PreparedFileReplacement() { discard(); }

void PreparedFileReplacement::discard() noexcept
{
    if (!m_temporaryPath.isEmpty()) {
        ::unlink(encodedPath(std::exchange(m_temporaryPath, QString())).constData());
    }
}

PreparedFileReplacement PreparedFileReplacement::prepare(const QString& targetPath, const QByteArray& data,
                                                         SymbolicLinks links)
{
    // The file that is replaced: the target, or through a link the file it leads to (written as
    // the link gives it, so that ".." after a linked folder means what it means to the system).
    const QString linked = links == SymbolicLinks::writeThrough ? linkedFile(targetPath) : QString();
    const QString replaced = linked.isEmpty() ? QFileInfo(targetPath).absoluteFilePath() : linked;
    const qsizetype slash = replaced.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash > 0 ? replaced.left(slash) : QStringLiteral("/");
    if (linked.isEmpty()) {
        AtomicFileWriter::ensureFolder(folder);
    }

    const QString temporaryPath = folder + QLatin1Char('/') + QLatin1Char('.') + replaced.mid(slash + 1) + QLatin1Char('.')
        + uuidText(QUuid::createUuid()) + QStringLiteral(".tmp");
    const int fd = ::open(encodedPath(temporaryPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode);
    if (fd < 0) {
        // The hidden temporary name means nothing to the reader: the error names the target.
        throw FileError(QStringLiteral("write"), targetPath, errno);
    }
    // From here on the temporary file is removed on every way out but a successful commit.
    PreparedFileReplacement prepared(targetPath, replaced, temporaryPath);
    int errorNumber = 0;
    if (!writeFully(fd, data.constData(), data.size(), &errorNumber)) {
        ::close(fd);
        throw FileError(QStringLiteral("write"), targetPath, errorNumber);
    }
    if (::fsync(fd) != 0) {
        errorNumber = errno;
        ::close(fd);
        throw FileError(QStringLiteral("flush"), targetPath, errorNumber);
    }
    if (::close(fd) != 0) {
        throw FileError(QStringLiteral("close"), targetPath, errno);
    }
    return prepared;
}

void PreparedFileReplacement::commit()
{
    if (m_temporaryPath.isEmpty()) {
        return;
    }
    if (::rename(encodedPath(m_temporaryPath).constData(), encodedPath(m_absoluteTargetPath).constData()) != 0) {
        const int errorNumber = errno;
        discard();
        throw FileError(QStringLiteral("replace"), m_targetPath, errorNumber);
    }
    m_temporaryPath.clear();
    const qsizetype slash = m_absoluteTargetPath.lastIndexOf(QLatin1Char('/'));
    syncFolder(slash > 0 ? m_absoluteTargetPath.left(slash) : QStringLiteral("/"));
}

} // namespace varnulo
