#include "Support/SymbolicLinkChain.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace varnulo {

namespace {

constexpr int maximumLinks = 40;

} // namespace

SymbolicLinkChain::End SymbolicLinkChain::follow(const QString& path)
{
    End end;
    // Not cleaned: ".." after a link is resolved by the system, as every later call does.
    end.path = QFileInfo(path).absoluteFilePath();
    for (int links = 0;; ++links) {
        struct stat status {};
        const QByteArray encoded = QFile::encodeName(end.path);
        if (::lstat(encoded.constData(), &status) != 0) {
            end.errorNumber = errno;
            return end;
        }
        if (!S_ISLNK(status.st_mode)) {
            return end;
        }
        end.throughLink = true;
        if (links == maximumLinks) {
            end.errorNumber = ELOOP;
            return end;
        }
        // A link's target is at most PATH_MAX - 1 bytes long.
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(encoded.constData(), target.data(), static_cast<size_t>(target.size()));
        if (length < 0) {
            end.errorNumber = errno;
            return end;
        }
        target.truncate(length);
        const QString next = QFile::decodeName(target);
        end.path = next.startsWith(QLatin1Char('/')) ? next : QFileInfo(end.path).path() + QLatin1Char('/') + next;
        end.errorNumber = 0;
    }
}

} // namespace varnulo
