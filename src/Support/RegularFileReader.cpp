#include "Support/RegularFileReader.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnulo {

std::optional<QByteArray> RegularFileReader::read(const QString& path, qint64 maximumSize)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        return std::nullopt;
    }
    std::optional<QByteArray> result;
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= maximumSize) {
        QByteArray bytes;
        bool failed = false;
        char buffer[65536];
        while (true) {
            const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 || bytes.size() + count > maximumSize) {
                failed = true;
                break;
            }
            if (count == 0) {
                break;
            }
            bytes.append(buffer, count);
        }
        if (!failed) {
            result = std::move(bytes);
        }
    }
    ::close(descriptor);
    return result;
}

} // namespace varnulo
