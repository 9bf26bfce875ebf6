#include "Platform/Desktop/SingleInstanceLock.h"

#include "Support/FileError.h"
#include "Support/AtomicFileWriter.h"
#include "Support/Error.h"
#include "Support/ExclusiveLockFile.h"
#include "Support/RegularFileReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace varnulo {

namespace {

// The file holds a few short lines; anything longer is not worth reading for a message.
constexpr qint64 maximumLockFileSize = 4096;

QString quoted(const QString& path)
{
    return QStringLiteral("\u201C%1\u201D").arg(path);
}

// What is at `path`, for a message: "a regular file", "a FIFO", "a symbolic link to “…”, which
// does not exist", ...
QString describeFile(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(encoded.constData(), &status) != 0) {
        return QStringLiteral("unreachable (%1)").arg(FileError::reason(errno));
    }
    if (S_ISLNK(status.st_mode)) {
        const QString target = quoted(QFile::symLinkTarget(path));
        if (::stat(encoded.constData(), &status) != 0) {
            return QStringLiteral("a symbolic link to %1, which cannot be reached (%2)").arg(target, FileError::reason(errno));
        }
        return QStringLiteral("a symbolic link to %1").arg(target);
    }
    if (S_ISREG(status.st_mode)) {
        return QStringLiteral("a regular file");
    }
    if (S_ISDIR(status.st_mode)) {
        return QStringLiteral("a folder");
    }
    if (S_ISFIFO(status.st_mode)) {
        return QStringLiteral("a FIFO");
    }
    if (S_ISSOCK(status.st_mode)) {
        return QStringLiteral("a socket");
    }
    return QStringLiteral("a device");
}

// Why the lock file's folder cannot hold it: the folder, or the nearest of its parents that
// exists, is not a folder (also through a link). None when it is a folder or can be made in one.
std::optional<QString> folderProblem(const QString& folder)
{
    QString existing = QDir::cleanPath(folder);
    struct stat status {};
    while (::lstat(QFile::encodeName(existing).constData(), &status) != 0) {
        const QString parent = QFileInfo(existing).path();
        if ((errno != ENOENT && errno != ENOTDIR) || parent == existing) {
            return QStringLiteral("%1 cannot be reached (%2)").arg(quoted(existing), FileError::reason(errno));
        }
        existing = parent;
    }
    if (::stat(QFile::encodeName(existing).constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    return QStringLiteral("%1 is %2, not a folder").arg(quoted(existing), describeFile(existing));
}

} // namespace

QString SingleInstanceLock::defaultLockPath(const ProgramFolders& folders)
{
    const QString folder = folders.runtime().isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                                                       : folders.runtime();
    return folder + QStringLiteral("/Varnulo.lock");
}

SingleInstanceLock::SingleInstanceLock(QString lockPath) : m_lockPath(std::move(lockPath)) {}

SingleInstanceLock::~SingleInstanceLock()
{
    release();
}

SingleInstanceLock::Acquisition SingleInstanceLock::unusable(QString problem)
{
    m_problem = std::move(problem);
    return Acquisition::unusable;
}

SingleInstanceLock::Acquisition SingleInstanceLock::acquire()
{
    if (m_descriptor >= 0) {
        return Acquisition::acquired;
    }
    m_problem.clear();
    const QString path = quoted(m_lockPath);
    // Each way the path can fail is named: none of them means that another instance runs.
    const QString folder = QFileInfo(m_lockPath).absolutePath();
    if (const std::optional<QString> problem = folderProblem(folder)) {
        return unusable(QStringLiteral("The lock file %1 cannot be made: %2.").arg(path, *problem));
    }
    try {
        AtomicFileWriter::ensureFolder(folder);
    } catch (const Error& error) {
        return unusable(QStringLiteral("The lock file %1 cannot be made: %2").arg(path, error.description()));
    }
    struct stat status {};
    if (::lstat(QFile::encodeName(m_lockPath).constData(), &status) == 0 && !S_ISREG(status.st_mode)) {
        return unusable(QStringLiteral("The lock file %1 is %2, not a regular file; remove it and start Varnulo again.")
                            .arg(path, describeFile(m_lockPath)));
    }
    // Only information for a second start's message.
    const QByteArray owner = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
        + QFile::encodeName(QCoreApplication::applicationName()) + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
    const ExclusiveLockFile::Attempt attempt = ExclusiveLockFile::tryLock(m_lockPath, owner, maximumLockFileSize);
    switch (attempt.failure) {
    case ExclusiveLockFile::Failure::none:
        m_descriptor = attempt.descriptor;
        return Acquisition::acquired;
    case ExclusiveLockFile::Failure::heldByAnother:
        return Acquisition::heldByAnotherInstance;
    case ExclusiveLockFile::Failure::cannotOpen:
        return unusable(QStringLiteral("The lock file %1 cannot be opened: %2.").arg(path, FileError::reason(attempt.errorNumber)));
    case ExclusiveLockFile::Failure::notRegularFile:
        return unusable(QStringLiteral("The lock file %1 is %2, not a regular file; remove it and start Varnulo again.")
                            .arg(path, describeFile(m_lockPath)));
    case ExclusiveLockFile::Failure::cannotLock:
        break;
    }
    return unusable(QStringLiteral("The lock file %1 cannot be locked: %2.").arg(path, FileError::reason(attempt.errorNumber)));
}

qint64 SingleInstanceLock::ownerProcessID() const
{
    const std::optional<QByteArray> bytes =
        RegularFileReader::read(m_lockPath, maximumLockFileSize, RegularFileReader::SymbolicLinks::refuse);
    if (!bytes) {
        return 0;
    }
    bool ok = false;
    const qint64 pid = bytes->left(bytes->indexOf('\n')).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

void SingleInstanceLock::release()
{
    // The file stays: removing it could let two starts lock two different files. Closing the
    // descriptor drops the lock.
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

} // namespace varnulo
