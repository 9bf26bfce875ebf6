#include "Platform/Tools/StandInSettings.h"

#include "Support/RegularFileReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace varnulo {

QString StandInSettings::homeFolder()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) {
        return {};
    }
    return QFile::decodeName(found->pw_dir);
}

QString StandInSettings::standInDirectory(const char* argv0)
{
    const QString invoked = argv0 ? QFile::decodeName(argv0) : QString();
    if (invoked.contains(QLatin1Char('/'))) {
        return QFileInfo(invoked).absolutePath();
    }
    return QCoreApplication::applicationDirPath();
}

StandInSettings StandInSettings::forDirectory(const QString& directory)
{
    const QString home = homeFolder();
    StandInSettings settings{home + QStringLiteral("/.local/state/Varnulo/SimulatedPreferences.json"),
                             home + QStringLiteral("/.local/share/Varnulo/Shortcuts")};
    const QString path = QDir(directory).filePath(QLatin1String(settingsFileName));
    if (const auto bytes = RegularFileReader::read(path, maximumSettingsFileSize)) {
        const QJsonObject object = QJsonDocument::fromJson(*bytes).object();
        if (object.value(QLatin1String("preferencesFile")).isString()) {
            settings.preferencesFile = object.value(QLatin1String("preferencesFile")).toString();
        }
        if (object.value(QLatin1String("shortcutsFolder")).isString()) {
            settings.shortcutsFolder = object.value(QLatin1String("shortcutsFolder")).toString();
        }
    }
    return settings;
}

} // namespace varnulo
