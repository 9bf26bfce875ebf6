#include "DiscoveryProbe/Host/UserDefaultsJournalStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

namespace varnulo {

QString UserDefaultsJournalStorage::settingsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Varnulo/Varnulo.conf");
}

std::optional<QString> UserDefaultsJournalStorage::unavailableReason()
{
    // Looked at before every use: a FIFO there would hang QSettings for good, a huge file would
    // cost seconds and memory on every sample.
    const QByteArray path = QFile::encodeName(settingsFilePath());
    struct stat status {};
    if (::stat(path.constData(), &status) != 0) {
        return std::nullopt; // nothing there yet: QSettings creates it
    }
    if (!S_ISREG(status.st_mode)) {
        return QStringLiteral("%1 is not a regular file").arg(settingsFilePath());
    }
    if (status.st_size > maximumBytes) {
        return QStringLiteral("%1 is larger than %2 bytes").arg(settingsFilePath()).arg(maximumBytes);
    }
    return std::nullopt;
}

std::optional<QByteArray> UserDefaultsJournalStorage::load()
{
    if (unavailableReason()) {
        return std::nullopt;
    }
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Varnulo"), QStringLiteral("Varnulo"));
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
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Varnulo"), QStringLiteral("Varnulo"));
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
