#include "DiscoveryProbe/Host/UserDefaultsJournalStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>

namespace varnulo {

UserDefaultsJournalStorage::UserDefaultsJournalStorage(QString settingsFilePath)
    : m_settingsFilePath(std::move(settingsFilePath))
{
}

std::optional<QString> UserDefaultsJournalStorage::unavailableReason()
{
    // Looked at before every use: a FIFO there would hang QSettings for good, a huge file would
    // cost seconds and memory on every sample.
    const QByteArray path = QFile::encodeName(m_settingsFilePath);
    struct stat status {};
    if (::stat(path.constData(), &status) != 0) {
        return std::nullopt; // nothing there yet: QSettings creates it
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
    QSettings settings(m_settingsFilePath, QSettings::IniFormat);
    const QVariant value = settings.value(QLatin1String(defaultsKey));
    if (!value.isValid() || value.typeId() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    const QByteArray data = value.toByteArray();
    if (data.size() > maximumBytes) {
        return std::nullopt;
    }
    return data;
}

bool UserDefaultsJournalStorage::save(const QByteArray& data)
{
    if (unavailableReason()) {
        return false;
    }
    QSettings settings(m_settingsFilePath, QSettings::IniFormat);
    const QFileInfo file(settings.fileName());
    const QString folder = file.absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) {
            return false;
        }
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    settings.setValue(QLatin1String(defaultsKey), data);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        return false;
    }
    return QFile::setPermissions(settings.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace varnulo
