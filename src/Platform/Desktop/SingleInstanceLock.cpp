#include "Platform/Desktop/SingleInstanceLock.h"

#include "Support/AtomicFileWriter.h"
#include "Support/RegularFileReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnulo {

namespace {

// The file holds a few short lines; anything longer is not worth reading for a message.
constexpr qint64 maximumLockFileSize = 4096;

} // namespace

QString SingleInstanceLock::defaultLockPath()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    return folder + QStringLiteral("/Varnulo.lock");
}

SingleInstanceLock::SingleInstanceLock(QString lockPath) : m_lockPath(std::move(lockPath)) {}

SingleInstanceLock::~SingleInstanceLock()
{
    release();
}

std::optional<QString> SingleInstanceLock::unusableReason() const
{
    struct stat status {};
    if (::lstat(QFile::encodeName(m_lockPath).constData(), &status) != 0 || S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return QStringLiteral("The lock file %1 is not a regular file; remove it and start Varnulo again.").arg(m_lockPath);
}

bool SingleInstanceLock::tryAcquire()
{
    if (m_descriptor >= 0) {
        return true;
    }
    if (unusableReason()) {
        return false;
    }
    try {
        AtomicFileWriter::ensureFolder(QFileInfo(m_lockPath).absolutePath());
    } catch (...) {
        return false;
    }
    // Never truncated on open: the file of a live owner keeps naming it.
    const int descriptor = ::open(QFile::encodeName(m_lockPath).constData(),
                                  O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (descriptor < 0) {
        return false;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || ::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return false;
    }
    m_descriptor = descriptor;
    // Only information for a second start's message; a failed write changes nothing.
    const QByteArray owner = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
        + QFile::encodeName(QCoreApplication::applicationName()) + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
    if (::ftruncate(descriptor, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(descriptor, owner.constData(), static_cast<size_t>(owner.size()), 0);
    }
    return true;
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
