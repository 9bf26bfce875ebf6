#include "Platform/Desktop/SingleInstanceLock.h"

#include "Support/AtomicFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace varnulo {

QString SingleInstanceLock::defaultLockPath()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    return folder + QStringLiteral("/Varnulo.lock");
}

SingleInstanceLock::SingleInstanceLock(QString lockPath)
    : m_lockPath(std::move(lockPath))
    , m_lock(std::make_unique<QLockFile>(m_lockPath))
{
    // Never considered stale by age: only a dead owner frees it.
    m_lock->setStaleLockTime(0);
}

SingleInstanceLock::~SingleInstanceLock() = default;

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
    if (unusableReason()) {
        return false;
    }
    try {
        AtomicFileWriter::ensureFolder(QFileInfo(m_lockPath).absolutePath());
    } catch (...) {
        return false;
    }
    return m_lock->tryLock(0);
}

qint64 SingleInstanceLock::ownerProcessID() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (!m_lock->getLockInfo(&pid, &host, &application)) {
        return 0;
    }
    return pid;
}

void SingleInstanceLock::release()
{
    if (m_lock) {
        m_lock->unlock();
    }
}

} // namespace varnulo
