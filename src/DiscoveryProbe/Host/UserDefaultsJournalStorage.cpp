#include "DiscoveryProbe/Host/UserDefaultsJournalStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace varnulo {

std::optional<QByteArray> UserDefaultsJournalStorage::load()
{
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
