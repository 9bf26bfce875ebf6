#pragma once

#include <QString>

#include <optional>

namespace varnulo {

// One running application per user session: an advisory lock (flock) on a file in the session's
// runtime folder, held for the life of the process. The kernel lets it go when the process ends,
// however it ends, so only a live instance stops a start; what the file holds (the owner's process
// id) is information for the message, never a reason to refuse.
class SingleInstanceLock {
public:
    // $XDG_RUNTIME_DIR/Varnulo.lock (Qt's runtime location when the variable is unset).
    static QString defaultLockPath();

    explicit SingleInstanceLock(QString lockPath);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Why the lock cannot be taken: something other than a regular file at the lock path (a
    // folder, a FIFO, a link), which is the user's to remove. None otherwise.
    std::optional<QString> unusableReason() const;
    // True when this process now holds the lock (also when it already did).
    bool tryAcquire();
    // Gives the lock up before the process ends without unwinding. Async-signal-safe.
    void release();
    // The process named in the lock file, when another instance holds the lock; 0 when unknown.
    qint64 ownerProcessID() const;
    const QString& lockPath() const { return m_lockPath; }

private:
    QString m_lockPath;
    int m_descriptor = -1;
};

} // namespace varnulo
