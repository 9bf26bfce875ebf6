#include "Platform/Tools/HostToolPaths.h"

#include <QCoreApplication>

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

ToolPaths HostToolPaths::besideExecutable()
{
    return standIns(QCoreApplication::applicationDirPath());
}

} // namespace varnulo
