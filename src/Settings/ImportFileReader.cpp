/*
 * Reads a chosen import file through RegularFileReader and gives its refusals this pane's wording:
 * one reason for a file that is not regular, one naming the size bound, and a plainer message when
 * the file does not exist.
 */
#include "Settings/ImportFileReader.h"

#include "Support/FileError.h"
#include "Support/RegularFileReader.h"

#include <cerrno>

namespace varnulo {
namespace {

QString tooLargeReason(qint64 maximumSize)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    // A bound of 2097152 bytes reads "2 MiB"; a bound of 1500000 is not a whole number of
    // mebibytes and reads "1500000 bytes".
    const QString limit = maximumSize % mebibyte == 0 ? QStringLiteral("%1 MiB").arg(maximumSize / mebibyte)
                                                      : QStringLiteral("%1 bytes").arg(maximumSize);
    return QStringLiteral("the file is larger than %1, more than any configuration needs").arg(limit);
}

} // namespace

QByteArray ImportFileReader::read(const QString& path, qint64 maximumSize)
{
    try {
        return RegularFileReader::readOrThrow(path, maximumSize,
                                              {QStringLiteral("it is not a regular file"), tooLargeReason(maximumSize)});
    } catch (const FileError& error) {
        // Only a missing file is reworded, keeping the "read" operation and the path; every other
        // FileError is rethrown unchanged.
        if (error.errorNumber() == ENOENT) {
            throw FileError(QStringLiteral("read"), path, QStringLiteral("the file does not exist"));
        }
        throw;
    }
}

} // namespace varnulo
