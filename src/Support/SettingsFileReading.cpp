/*
 * Reads INI settings through QSettings. ofFile copies every key and the read status out of a
 * QSettings on a path; ofText writes the text to a new temporary file with a fresh UUID name,
 * reads it through ofFile, then unlinks it.
 */
#include "Support/SettingsFileReading.h"

#include "Support/UuidText.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace varnulo {
namespace {

QByteArray streamed(const QVariant& value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << value;
    return bytes;
}

bool writeAll(int descriptor, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        // An interrupted write is retried, while an error or a zero-byte write fails, so the loop
        // cannot spin forever.
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            return false;
        }
        written += result;
    }
    return true;
}

} // namespace

SettingsFileReading::Values SettingsFileReading::ofFile(const QString& path)
{
    const QSettings settings(path, QSettings::IniFormat);
    Values result;
    for (const QString& key : settings.allKeys()) {
        result.values.insert(key, settings.value(key));
    }
    result.status = settings.status();
    return result;
}

std::optional<SettingsFileReading::Values> SettingsFileReading::ofText(const QByteArray& text)
{
    // A name never used before in this process: QSettings' memory of paths cannot answer for it.
    const QString path = QDir::tempPath() + QStringLiteral("/.varnulo-settings-") + uuidText(QUuid::createUuid())
        + QStringLiteral(".ini");
    const QByteArray encoded = QFile::encodeName(path);
    // O_EXCL fails instead of reusing a file already at that name.
    const int descriptor = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return std::nullopt;
    }
    const bool written = writeAll(descriptor, text);
    // A failed close may mean the data never reached the file, so it counts as a failed write.
    if (::close(descriptor) != 0 || !written) {
        ::unlink(encoded.constData());
        return std::nullopt;
    }
    Values values = ofFile(path);
    ::unlink(encoded.constData());
    return values;
}

bool SettingsFileReading::sameValue(const QVariant& a, const QVariant& b)
{
    if (a.typeId() != b.typeId()) {
        return false;
    }
    // Values of one type whose QVariant comparison says no, such as two NaN doubles, still match
    // when their QDataStream bytes agree.
    return a == b || streamed(a) == streamed(b);
}

} // namespace varnulo
