#include "Settings/ImportFileReader.h"

#include "Support/FileError.h"

#include <QFile>
#include <QFileInfo>

namespace varnulo {
namespace {

FileError tooLarge(const QString& path, qint64 maximumSize)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    const QString limit = maximumSize % mebibyte == 0 ? QStringLiteral("%1 MiB").arg(maximumSize / mebibyte)
                                                      : QStringLiteral("%1 bytes").arg(maximumSize);
    return FileError(QStringLiteral("read"), path,
                     QStringLiteral("the file is larger than %1, more than any configuration needs").arg(limit));
}

} // namespace

QByteArray ImportFileReader::read(const QString& path, qint64 maximumSize)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        throw FileError(QStringLiteral("read"), path, QStringLiteral("the file does not exist"));
    }
    // Checked before opening: opening a FIFO for reading would wait for a writer.
    if (!info.isFile()) {
        throw FileError(QStringLiteral("read"), path, QStringLiteral("it is not a regular file"));
    }
    if (info.size() > maximumSize) {
        throw tooLarge(path, maximumSize);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(QStringLiteral("read"), path, file.errorString());
    }
    // One byte more than allowed tells a file that grew since the check.
    const QByteArray data = file.read(maximumSize + 1);
    if (file.error() != QFileDevice::NoError) {
        throw FileError(QStringLiteral("read"), path, file.errorString());
    }
    if (data.size() > maximumSize) {
        throw tooLarge(path, maximumSize);
    }
    return data;
}

} // namespace varnulo
