#include "Support/LastKnownFile.h"

#include "Support/RegularFileReader.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <ctime>

#include <sys/stat.h>

namespace varnulo {
namespace {

// File times come from a coarse clock, and some file systems keep them in whole or even two
// seconds: an edit this soon after the file's last change may leave every time as it was.
constexpr qint64 timeResolutionNanoseconds = 2'000'000'000;

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

qint64 now()
{
    timespec time{};
    ::clock_gettime(CLOCK_REALTIME, &time);
    return nanoseconds(time);
}

} // namespace

QByteArray LastKnownFile::digestOf(const QByteArray& content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256);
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

void LastKnownFile::rememberStatus(std::optional<Status> status)
{
    m_known = true;
    m_status = status;
    m_settled = !status
        || now() - std::max(status->modifiedNanoseconds, status->changedNanoseconds) > timeResolutionNanoseconds;
}

void LastKnownFile::remember(const QString& path, const QByteArray& content)
{
    // The status is taken after the contents are known: a change between the two leaves the
    // file unsettled, so the next check reads it.
    m_digest = digestOf(content);
    rememberStatus(statusOf(path));
}

void LastKnownFile::rememberCurrent(const QString& path, qint64 maximumSize)
{
    const std::optional<Status> status = statusOf(path);
    const std::optional<QByteArray> content = status ? RegularFileReader::read(path, maximumSize) : std::nullopt;
    m_digest = content ? digestOf(*content) : QByteArray();
    rememberStatus(statusOf(path));
}

void LastKnownFile::forget()
{
    m_known = false;
    m_status.reset();
    m_digest.clear();
    m_settled = false;
}

bool LastKnownFile::changed(const QString& path, qint64 maximumSize)
{
    if (!m_known) {
        return true;
    }
    const std::optional<Status> status = statusOf(path);
    if (!status || !m_status) {
        return status.has_value() != m_status.has_value();
    }
    if (*status == *m_status && m_settled) {
        return false;
    }
    const std::optional<QByteArray> content = RegularFileReader::read(path, maximumSize);
    if (!content) {
        // The same file that could not be read before is still no change.
        return !(*status == *m_status && m_digest.isEmpty());
    }
    if (m_digest.isEmpty() || digestOf(*content) != m_digest) {
        return true;
    }
    rememberStatus(statusOf(path));
    return false;
}

} // namespace varnulo
