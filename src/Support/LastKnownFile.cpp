#include "Support/LastKnownFile.h"

#include "Support/RegularFileReader.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <ctime>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace varnulo {
namespace {

// File systems whose times come from elsewhere (a server's clock) or are kept coarsely (in whole
// or even two seconds): an edit this soon after the file's last change may leave every time as it
// was.
constexpr qint64 timeResolutionNanoseconds = 2'000'000'000;
// A change time that is not a whole number of microseconds comes from a file system that keeps
// times to the nanosecond (or to 100 ns): one step of its times is at most this long.
constexpr qint64 fineStepNanoseconds = 1'000;
constexpr long bcachefsMagic = 0xca451a4e;

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

qint64 now(clockid_t clock)
{
    timespec time{};
    ::clock_gettime(clock, &time);
    return nanoseconds(time);
}

} // namespace

QByteArray LastKnownFile::digestOf(const QByteArray& content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256);
}

const QByteArray& LastKnownFile::digest() const
{
    if (!m_digest) {
        m_digest = m_content ? digestOf(*m_content) : QByteArray();
    }
    return *m_digest;
}

std::optional<LastKnownFile::Status> LastKnownFile::statusOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return Status{quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size), nanoseconds(info.st_mtim),
                  nanoseconds(info.st_ctim)};
}

bool LastKnownFile::stampedByThisClock(const QString& path, quint64 device)
{
    if (m_clockDevice != device) {
        struct statfs info {};
        bool stamped = false;
        if (::statfs(QFile::encodeName(path).constData(), &info) == 0) {
            switch (static_cast<long>(info.f_type)) {
            case EXT4_SUPER_MAGIC: // also ext2 and ext3, whose times are whole seconds
            case XFS_SUPER_MAGIC:
            case BTRFS_SUPER_MAGIC:
            case F2FS_SUPER_MAGIC:
            case bcachefsMagic:
            case TMPFS_MAGIC:
            case RAMFS_MAGIC:
            case OVERLAYFS_SUPER_MAGIC:
                stamped = true;
                break;
            default:
                break;
            }
        }
        m_clockDevice = device;
        m_clockDeviceStamped = stamped;
    }
    return m_clockDeviceStamped;
}

void LastKnownFile::rememberStatus(const QString& path, std::optional<Status> status,
                                   std::optional<qint64> clockBeforeContents)
{
    m_known = true;
    m_status = status;
    if (!status) {
        m_settled = true;
        return;
    }
    const qint64 latest = std::max(status->modifiedNanoseconds, status->changedNanoseconds);
    // A local file system stamps every change with the kernel's coarse clock (or a finer one),
    // so once that clock had passed the file's times before its contents were read, a later change
    // moves the change time. Two changes within one tick of that clock share their times: the
    // contents seen only after the tick are what such a change left.
    if (clockBeforeContents && status->changedNanoseconds % fineStepNanoseconds != 0
        && stampedByThisClock(path, status->device)) {
        m_settled = *clockBeforeContents - latest >= fineStepNanoseconds;
        return;
    }
    m_settled = now(CLOCK_REALTIME) - latest > timeResolutionNanoseconds;
}

bool LastKnownFile::watchBeforeReading(const QString& path)
{
    const std::optional<Status> status = statusOf(path);
    return status && stampedByThisClock(path, status->device) && m_events.watch(path);
}

void LastKnownFile::expectReplacement(const QString& path, const QString& temporaryPath)
{
    m_watched = false;
    const std::optional<Status> temporary = statusOf(temporaryPath);
    m_replacementExpected = temporary && stampedByThisClock(temporaryPath, temporary->device)
        && m_events.watchReplacement(path, temporaryPath);
}

void LastKnownFile::remember(const QString& path, const QByteArray& content)
{
    m_content = content;
    m_digest.reset();
    // This program's own replacement, announced: the events since show that rename and nothing
    // else. After a read of the caller's, nothing tells what came between the read and now.
    m_watched = m_replacementExpected && !m_events.touchedSinceLastLook() && m_events.replacementSeen();
    m_replacementExpected = false;
    // The status is taken after the contents are known: a change between the two leaves the
    // file unsettled, so the next check reads it (or sees its event).
    rememberStatus(path, statusOf(path), std::nullopt);
}

void LastKnownFile::rememberCurrent(const QString& path, qint64 maximumSize)
{
    m_replacementExpected = false;
    const qint64 clock = now(CLOCK_REALTIME_COARSE);
    const bool watching = watchBeforeReading(path);
    const std::optional<Status> status = statusOf(path);
    m_content = status ? RegularFileReader::read(path, maximumSize) : std::nullopt;
    m_digest.reset();
    m_watched = watching && !m_events.touchedSinceLastLook();
    rememberStatus(path, statusOf(path), clock);
}

void LastKnownFile::forget()
{
    m_known = false;
    m_status.reset();
    m_content.reset();
    m_digest.reset();
    m_settled = false;
    m_watched = false;
    m_replacementExpected = false;
}

bool LastKnownFile::unchangedByStatus(const QString& path)
{
    if (!m_known) {
        return false;
    }
    if (m_events.touchedSinceLastLook()) {
        m_watched = false;
    }
    const std::optional<Status> status = statusOf(path);
    if (!status || !m_status) {
        return !status && !m_status;
    }
    return *status == *m_status && (m_settled || m_watched);
}

bool LastKnownFile::changed(const QString& path, qint64 maximumSize)
{
    if (!m_known) {
        return true;
    }
    if (unchangedByStatus(path)) {
        return false;
    }
    const std::optional<Status> status = statusOf(path);
    if (!status || !m_status) {
        return status.has_value() != m_status.has_value();
    }
    m_watched = false;
    const qint64 clock = now(CLOCK_REALTIME_COARSE);
    const bool watching = watchBeforeReading(path);
    const std::optional<QByteArray> content = RegularFileReader::read(path, maximumSize);
    if (!content) {
        // The same file that could not be read before is still no change.
        return !(*status == *m_status && !m_content);
    }
    if (!m_content || *content != *m_content) {
        return true;
    }
    m_watched = watching && !m_events.touchedSinceLastLook();
    rememberStatus(path, statusOf(path), clock);
    return false;
}

} // namespace varnulo
