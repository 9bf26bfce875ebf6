#include "Platform/Tools/ToolPaths.h"

#include <QCoreApplication>

namespace varnulo {
namespace {
std::optional<ToolPaths>& overridden()
{
    // A function-local static, built on first use rather than at static initialisation.
    static std::optional<ToolPaths> paths;
    return paths;
}
} // namespace

ToolPaths ToolPaths::macOS()
{
    return {QStringLiteral("/usr/bin/osascript"), QStringLiteral("/usr/bin/defaults"),
            QStringLiteral("/usr/bin/shortcuts"), QStringLiteral("/bin/zsh")};
}

ToolPaths ToolPaths::standIns(const QString& directory)
{
    const QString prefix = directory + QLatin1Char('/');
    // For "/opt/app" this gives "/opt/app/varnulo-osascript" and so on; zsh stays the host's.
    return {prefix + QLatin1String(osascriptStandInName), prefix + QLatin1String(defaultsStandInName),
            prefix + QLatin1String(shortcutsStandInName), QStringLiteral("/bin/zsh")};
}

ToolPaths ToolPaths::current()
{
    if (overridden()) {
        return *overridden();
    }
    return standIns(QCoreApplication::applicationDirPath());
}

void ToolPaths::setCurrent(std::optional<ToolPaths> paths)
{
    overridden() = std::move(paths);
}

} // namespace varnulo
