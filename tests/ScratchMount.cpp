/*
 * Wraps Linux mount calls for tests. The factories mount either a sized tmpfs or a read-only bind
 * mount over a folder, and return an owner that unmounts it when destroyed. A failed mount yields
 * an object with an empty folder and a reason built from errno. The type is move-only, and a
 * moved-from object holds no folder, so only the last owner unmounts.
 */
#include "ScratchMount.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/mount.h>

namespace varnulo::test {

namespace {

QString failure(const char* what)
{
    // Reads errno, so it has to run right after the failing call, before anything else can
    // overwrite it.
    return QStringLiteral("%1 failed: %2 (mounting needs root)").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

ScratchMount::ScratchMount(QString folder, QString reason, bool bind)
    : m_folder(std::move(folder)), m_reason(std::move(reason)), m_bind(bind)
{
}

ScratchMount::ScratchMount(ScratchMount&& other) noexcept
    : m_folder(std::exchange(other.m_folder, QString())), m_reason(std::move(other.m_reason)), m_bind(other.m_bind)
{
}

ScratchMount::~ScratchMount()
{
    unmount();
}

ScratchMount ScratchMount::small(const QString& folder, qint64 bytes)
{
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("varnulo-test", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        return ScratchMount({}, failure("mounting a small file system"), false);
    }
    return ScratchMount(folder, {}, false);
}

ScratchMount ScratchMount::readOnly(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    // A bind mount takes no read-only flag when it is made, so it is bound first and then
    // remounted read-only.
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0) {
        return ScratchMount({}, failure("binding a folder"), true);
    }
    ScratchMount mount(folder, {}, true);
    if (!mount.setReadOnly(true)) {
        mount.unmount();
        mount.m_reason = failure("making a bound folder read-only");
    }
    return mount;
}

bool ScratchMount::setReadOnly(bool readOnly)
{
    if (!isMounted()) {
        return false;
    }
    unsigned long flags = MS_REMOUNT;
    if (m_bind) {
        // With MS_BIND, the remount changes only this mount's flags, not those of the underlying
        // file system.
        flags |= MS_BIND;
    }
    if (readOnly) {
        flags |= MS_RDONLY;
    }
    return ::mount(nullptr, QFile::encodeName(m_folder).constData(), nullptr, flags, nullptr) == 0;
}

void ScratchMount::unmount()
{
    if (isMounted()) {
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        m_folder.clear();
    }
}

} // namespace varnulo::test
