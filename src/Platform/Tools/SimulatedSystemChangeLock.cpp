#include "Platform/Tools/SimulatedSystemChangeLock.h"

#include "Support/AtomicFileWriter.h"
#include "Support/Error.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnulo {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Who holds the lock, as the holder noted it.
QString noteOf(int descriptor)
{
    char buffer[SimulatedSystemChangeLock::maximumNoteSize];
    const ssize_t length = ::pread(descriptor, buffer, sizeof buffer, 0);
    return length > 0 ? QString::fromUtf8(buffer, static_cast<qsizetype>(length)).trimmed() : QString();
}

} // namespace

SimulatedSystemChangeLock::SimulatedSystemChangeLock(QString path, QString holder)
    : m_path(std::move(path))
    , m_holder(std::move(holder))
{
}

SystemSettingsChangeLocking::Attempt SimulatedSystemChangeLock::tryHold()
{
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
    // Not inherited: a child that outlived its holder must not keep the lock.
    const int descriptor =
        ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (descriptor < 0) {
        return unusable(systemReason(errno));
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return unusable(QStringLiteral("not a regular file"));
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        const QString note = noteOf(descriptor);
        ::close(descriptor);
        if (error != EWOULDBLOCK) {
            return unusable(systemReason(error));
        }
        return {nullptr, (note.isEmpty() ? QStringLiteral("another program") : note)
                             + QStringLiteral(" is changing the system settings right now")};
    }
    // Only information for a refusal; a failed write changes nothing.
    const QByteArray note =
        (m_holder + QStringLiteral(" (process %1)").arg(QCoreApplication::applicationPid())).toUtf8().left(maximumNoteSize);
    if (::ftruncate(descriptor, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(descriptor, note.constData(), static_cast<size_t>(note.size()), 0);
    }
    std::shared_ptr<const void> hold(new int(descriptor), [](const void* held) {
        const int* fd = static_cast<const int*>(held);
        ::close(*fd);
        delete fd;
    });
    m_hold = hold;
    return {std::move(hold), {}};
}

} // namespace varnulo
