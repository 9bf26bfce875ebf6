#include "Support/UnusableFileMove.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace varnulo {
namespace {

// Also taken when it cannot be checked (a folder without search rights), so nothing is replaced.
bool nameTaken(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 || errno != ENOENT;
}

// Past this many files set aside in one second, something else is wrong.
constexpr int mostTries = 1000;

} // namespace

std::optional<QString> UnusableFileMove::freeTarget(const QString& path)
{
    const QString base =
        path + QStringLiteral(".unreadable-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!nameTaken(base)) {
        return base;
    }
    for (int counter = 2; counter <= mostTries; ++counter) {
        const QString target = base + QLatin1Char('-') + QString::number(counter);
        if (!nameTaken(target)) {
            return target;
        }
    }
    return std::nullopt;
}

std::optional<QString> UnusableFileMove::moveAside(const QString& path)
{
    const std::optional<QString> target = freeTarget(path);
    if (!target) {
        errno = EEXIST;
        return std::nullopt;
    }
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(*target).constData()) != 0) {
        return std::nullopt;
    }
    return target;
}

} // namespace varnulo
