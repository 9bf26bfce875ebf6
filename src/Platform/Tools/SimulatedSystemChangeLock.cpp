/*
 * Grants the simulated system's single changer: tryHold shares one live hold among callers in this
 * process through a weak pointer, else tries an exclusive lock on the file and wraps its
 * descriptor in a shared pointer whose deleter closes it, which lets the lock go when the last
 * holder drops it.
 */
#include "Platform/Tools/SimulatedSystemChangeLock.h"

#include "Support/FileError.h"
#include "Support/AtomicFileWriter.h"
#include "Support/Error.h"
#include "Support/ExclusiveLockFile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <unistd.h>

namespace varnulo {

SimulatedSystemChangeLock::SimulatedSystemChangeLock(QString path, QString holder)
    : m_path(std::move(path))
    , m_holder(std::move(holder))
{
}

SystemSettingsChangeLocking::Attempt SimulatedSystemChangeLock::tryHold()
{
    // While any returned hold is alive, another call hands out the same one instead of locking
    // again.
    if (std::shared_ptr<const void> held = m_hold.lock()) {
        return {std::move(held), {}};
    }
    const auto unusable = [this](const QString& reason) {
        return Attempt{nullptr, QStringLiteral("the lock file \u201C%1\u201D cannot be used (%2)").arg(m_path, reason)};
    };
    try {
        AtomicFileWriter::ensureFolder(QFileInfo(m_path).absolutePath());
    } catch (const Error& error) {
        return unusable(error.description());
    }
    // Only information for a refusal.
    const QByteArray note =
        (m_holder + QStringLiteral(" (process %1)").arg(QCoreApplication::applicationPid())).toUtf8().left(maximumNoteSize);
    const ExclusiveLockFile::Attempt attempt = ExclusiveLockFile::tryLock(m_path, note, maximumNoteSize);
    switch (attempt.failure) {
    case ExclusiveLockFile::Failure::none:
        break;
    case ExclusiveLockFile::Failure::notRegularFile:
        return unusable(QStringLiteral("not a regular file"));
    case ExclusiveLockFile::Failure::heldByAnother: {
        const QString holder = QString::fromUtf8(attempt.holderNote).trimmed();
        // An empty or blank note, as from a holder that wrote none, reads as "another program".
        return {nullptr, (holder.isEmpty() ? QStringLiteral("another program") : holder)
                             + QStringLiteral(" is changing the system settings right now")};
    }
    case ExclusiveLockFile::Failure::cannotOpen:
    case ExclusiveLockFile::Failure::cannotLock:
        return unusable(FileError::reason(attempt.errorNumber));
    }
    const int descriptor = attempt.descriptor;
    std::shared_ptr<const void> hold(new int(descriptor), [](const void* held) {
        const int* fd = static_cast<const int*>(held);
        ::close(*fd);
        delete fd;
    });
    m_hold = hold;
    return {std::move(hold), {}};
}

} // namespace varnulo
