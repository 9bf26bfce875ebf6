#pragma once

#include "Support/ProgramFolders.h"

#include <QString>

namespace varnulo {

// One running application per user session: an advisory lock (flock) on a file in the session's
// runtime folder, held for the life of the process. The kernel lets it go when the process ends,
// however it ends, so only a live instance stops a start; what the file holds (the owner's process
// id) is information for the message, never a reason to refuse.
class SingleInstanceLock {
public:
    enum class Acquisition {
        acquired,              // this process holds the lock (also when it already did)
        heldByAnotherInstance, // a live process holds it
        unusable,              // nothing can be locked at the path; problem() says why
    };

    // "Varnulo.lock" in the runtime folder (Qt's runtime location when there is none).
    static QString defaultLockPath(const ProgramFolders& folders);

    explicit SingleInstanceLock(QString lockPath);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Takes the lock, creating its folder (0700) and the file when missing.
    Acquisition acquire();
    // Why the last acquire() was `unusable`, naming the path and what is wrong with it (a folder
    // that is a regular file, a lock file that is a FIFO, ...), which is the user's to mend.
    const QString& problem() const { return m_problem; }
    // Gives the lock up before the process ends without unwinding. Async-signal-safe.
    void release();
    // The process named in the lock file, when another instance holds the lock; 0 when unknown.
    qint64 ownerProcessID() const;
    const QString& lockPath() const { return m_lockPath; }

private:
    Acquisition unusable(QString problem);

    QString m_lockPath;
    QString m_problem;
    int m_descriptor = -1;
};

} // namespace varnulo
