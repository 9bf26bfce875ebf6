#include "Platform/Tools/HostToolPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace varnulo {

ToolPaths HostToolPaths::macOS()
{
    return {QStringLiteral("/usr/bin/osascript"), QStringLiteral("/usr/bin/defaults"),
            QStringLiteral("/usr/bin/shortcuts"), QStringLiteral("/bin/zsh")};
}

ToolPaths HostToolPaths::standIns(const QString& directory)
{
    const QString prefix = directory + QLatin1Char('/');
    return {prefix + QLatin1String(osascriptStandInName), prefix + QLatin1String(defaultsStandInName),
            prefix + QLatin1String(shortcutsStandInName), QStringLiteral("/bin/zsh")};
}

QString HostToolPaths::standInDirectory(const QString& programDirectory)
{
    if (QFileInfo(QDir(programDirectory).filePath(QLatin1String(osascriptStandInName))).isExecutable()) {
        return programDirectory;
    }
    const QString installed = QDir::cleanPath(programDirectory + QLatin1String(installedStandInPath));
    if (QFileInfo(QDir(installed).filePath(QLatin1String(osascriptStandInName))).isExecutable()) {
        return installed;
    }
    return programDirectory;
}

ToolPaths HostToolPaths::besideExecutable()
{
    return standIns(standInDirectory(QCoreApplication::applicationDirPath()));
}

} // namespace varnulo
