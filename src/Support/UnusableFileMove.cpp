#include "Support/UnusableFileMove.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

QString baseTarget(const QString& path, const QString& label = QStringLiteral("unreadable"))
{
    return path + QLatin1Char('.') + label + QLatin1Char('-') +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QString numberedTarget(const QString& base, int counter)
{
    return counter == 1 ? base : base + QLatin1Char('-') + QString::number(counter);
}

} // namespace

std::optional<QString> UnusableFileMove::freeTarget(const QString& path, const QString& label)
{
    const QString base = baseTarget(path, label);
    for (int counter = 1; counter <= mostTries; ++counter) {
        const QString target = numberedTarget(base, counter);
        if (!nameTaken(target)) {
            return target;
        }
    }
    return std::nullopt;
}

std::optional<QString> UnusableFileMove::moveAside(const QString& path, const Rename& rename)
{
    const QString base = baseTarget(path);
    for (int counter = 1; counter <= mostTries; ++counter) {
        const QString target = numberedTarget(base, counter);
        const int error = rename(path, target);
        if (error == 0) {
            return target;
        }
        if (error != EEXIST) {
            // Where no name can be checked (the folder is no folder, or not searchable), every
            // other name would fail alike: the names count as taken, as freeTarget has them.
            errno = error != ENOENT && nameTaken(target) ? EEXIST : error;
            return std::nullopt;
        }
    }
    errno = EEXIST;
    return std::nullopt;
}

int UnusableFileMove::renameWithoutReplacing(const QString& fromPath, const QString& toPath)
{
    const QByteArray from = QFile::encodeName(fromPath);
    const QByteArray to = QFile::encodeName(toPath);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A filesystem without the flag: check, then rename, as well as it can be done there.
    if (nameTaken(toPath)) {
        return EEXIST;
    }
    return std::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

} // namespace varnulo
