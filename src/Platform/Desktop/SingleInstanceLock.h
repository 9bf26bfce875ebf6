#pragma once

#include <QLockFile>
#include <QString>

#include <memory>
#include <optional>

namespace varnulo {

// One running application per user session: a lock file in the session's runtime folder.
// A lock left by a process that died is taken over.
class SingleInstanceLock {
public:
    // $XDG_RUNTIME_DIR/Varnulo.lock (Qt's runtime location when the variable is unset).
    static QString defaultLockPath();

    explicit SingleInstanceLock(QString lockPath);
    ~SingleInstanceLock();

    // Why the lock cannot be taken without risk of hanging: something other than a regular file
    // at the lock path (a FIFO would block the lock's own read). None otherwise.
    std::optional<QString> unusableReason() const;
    // True when this process now holds the lock.
    bool tryAcquire();
    // Gives the lock up before the process ends without unwinding.
    void release();
    // The process that holds the lock, when another one does.
    qint64 ownerProcessID() const;
    const QString& lockPath() const { return m_lockPath; }

private:
    QString m_lockPath;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace varnulo
