#include "Support/FileSettling.h"

#include <QFile>

#include <algorithm>
#include <ctime>

#include <sys/stat.h>

namespace varnulo {
namespace {

// File times come from the kernel's coarse clock, a tick behind the clock read here.
constexpr std::chrono::milliseconds clockTick{20};

std::chrono::nanoseconds sinceEpoch(const timespec& time)
{
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

} // namespace

FileSettling::FileSettling(QString path) : m_path(std::move(path)), m_start(std::chrono::steady_clock::now()) {}

std::chrono::milliseconds FileSettling::remainingQuiet(const QString& path)
{
    struct stat status {};
    // Only a regular file is ever caught half written; anything else is what it is.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::chrono::milliseconds::zero();
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::chrono::nanoseconds age = sinceEpoch(now) - sinceEpoch(status.st_mtim);
    if (age >= quietPeriod) {
        return std::chrono::milliseconds::zero();
    }
    return std::chrono::ceil<std::chrono::milliseconds>(quietPeriod - age) + clockTick;
}

std::optional<std::chrono::milliseconds> FileSettling::nextWait() const
{
    const auto left = longestWait - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
    const std::chrono::milliseconds quiet = remainingQuiet(m_path);
    if (quiet <= std::chrono::milliseconds::zero() || left <= std::chrono::milliseconds::zero()) {
        return std::nullopt;
    }
    return std::min(quiet, left);
}

} // namespace varnulo
