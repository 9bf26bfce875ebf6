#include "DiscoveryProbe/Host/UserDefaultsJournalStorage.h"

#include "Support/RegularFileReader.h"
#include "Support/SettingsFileReading.h"
#include "Support/SettingsFileWriter.h"

#include <QFile>

#include <sys/stat.h>

namespace varnulo {

UserDefaultsJournalStorage::UserDefaultsJournalStorage(QString settingsFilePath)
    : m_settingsFilePath(std::move(settingsFilePath))
{
}

std::optional<QString> UserDefaultsJournalStorage::unavailableReason()
{
    // Looked at before every use: a FIFO there would hang the settings reader for good, a huge
    // file would cost seconds and memory on every sample.
    const QByteArray path = QFile::encodeName(m_settingsFilePath);
    struct stat status {};
    if (::stat(path.constData(), &status) != 0) {
        return std::nullopt; // nothing there yet: the first save creates it
    }
    if (!S_ISREG(status.st_mode)) {
        return QStringLiteral("%1 is not a regular file").arg(m_settingsFilePath);
    }
    if (status.st_size > maximumBytes) {
        return QStringLiteral("%1 is larger than %2 bytes").arg(m_settingsFilePath).arg(maximumBytes);
    }
    return std::nullopt;
}

std::optional<QByteArray> UserDefaultsJournalStorage::load()
{
    if (unavailableReason()) {
        return std::nullopt;
    }
    const std::optional<QByteArray> text = RegularFileReader::read(m_settingsFilePath, maximumBytes);
    if (!text) {
        return std::nullopt;
    }
    return journalIn(*text);
}

std::optional<QByteArray> UserDefaultsJournalStorage::journalIn(const QByteArray& settingsText)
{
    // Read as QSettings reads the file, from a copy of its own: QSettings keeps what it read of a
    // path and could answer with the text before this program's last save.
    const std::optional<SettingsFileReading::Values> read = SettingsFileReading::ofText(settingsText);
    if (!read) {
        return std::nullopt;
    }
    const QVariant value = read->values.value(QLatin1String(defaultsKey));
    if (value.typeId() != QMetaType::QByteArray || value.toByteArray().size() > maximumBytes) {
        return std::nullopt;
    }
    return value.toByteArray();
}

bool UserDefaultsJournalStorage::save(const QByteArray& data)
{
    if (unavailableReason()) {
        return false;
    }
    // The application's file: only the journal's line changes, the rest stays as the user and the
    // application left it.
    return !SettingsFileWriter::write(m_settingsFilePath, {{QLatin1String(defaultsKey), data}}, maximumBytes).failure;
}

} // namespace varnulo
