#include "Platform/Tools/HostToolPaths.h"

#include "Platform/Tools/StandInSettings.h"
#include "Support/AtomicFileWriter.h"
#include "Support/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace varnulo {

ToolPaths HostToolPaths::macOS()
{
    return {
        .osascript = QStringLiteral("/usr/bin/osascript"),
        .defaults = QStringLiteral("/usr/bin/defaults"),
        .shortcuts = QStringLiteral("/usr/bin/shortcuts"),
        .zsh = QStringLiteral("/bin/zsh"),
    };
}

ToolPaths HostToolPaths::standIns(const QString& directory)
{
    const QString prefix = directory + QLatin1Char('/');
    return {
        .osascript = prefix + QLatin1String(osascriptStandInName),
        .defaults = prefix + QLatin1String(defaultsStandInName),
        .shortcuts = prefix + QLatin1String(shortcutsStandInName),
        // Debian's own.
        .zsh = QStringLiteral("/bin/zsh"),
    };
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

namespace {

// The XDG base folder named by `variable` when it is absolute, else `fallback` under HOME.
QString baseFolder(const char* variable, const QString& fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(value) ? value : QDir::homePath() + QLatin1Char('/') + fallback;
}

QString applicationStateFolder()
{
    return baseFolder("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/Varnulo");
}

// Points `link` at `target`, replacing whatever was there in one rename.
void replaceLink(const QString& target, const QString& link)
{
    const QByteArray linkPath = QFile::encodeName(link);
    const QByteArray targetPath = QFile::encodeName(target);
    char current[4096];
    const ssize_t length = ::readlink(linkPath.constData(), current, sizeof current);
    if (length > 0 && static_cast<size_t>(length) < sizeof current
        && QByteArray(current, static_cast<qsizetype>(length)) == targetPath) {
        return;
    }
    const QByteArray temporary = linkPath + ".new";
    ::unlink(temporary.constData());
    if (::symlink(targetPath.constData(), temporary.constData()) != 0
        || ::rename(temporary.constData(), linkPath.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw Error(QStringLiteral("Could not link \u201C%1\u201D: %2.").arg(link, QString::fromLocal8Bit(std::strerror(error))));
    }
}

} // namespace

ToolPaths HostToolPaths::inApplicationFolders(const QString& stateFolder, const QString& dataFolder,
                                              const QString& programsDirectory)
{
    const QString tools = stateFolder + QStringLiteral("/Tools");
    AtomicFileWriter::ensureFolder(stateFolder);
    AtomicFileWriter::ensureFolder(tools);
    for (const char* name : {osascriptStandInName, defaultsStandInName, shortcutsStandInName}) {
        replaceLink(QDir(programsDirectory).absoluteFilePath(QLatin1String(name)), tools + QLatin1Char('/') + QLatin1String(name));
    }
    const QJsonObject settings{{QStringLiteral("preferencesFile"), stateFolder + QStringLiteral("/SimulatedPreferences.json")},
                               {QStringLiteral("shortcutsFolder"), dataFolder + QStringLiteral("/Shortcuts")}};
    AtomicFileWriter::write(tools + QLatin1Char('/') + QLatin1String(StandInSettings::settingsFileName),
                            QJsonDocument(settings).toJson());
    return standIns(tools);
}

ToolPaths HostToolPaths::forApplication()
{
    try {
        return inApplicationFolders(applicationStateFolder(),
                                    baseFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/Varnulo"),
                                    standInDirectory(QCoreApplication::applicationDirPath()));
    } catch (...) {
        return besideExecutable();
    }
}

std::optional<ToolPaths> HostToolPaths::ofApplication()
{
    const ToolPaths links = standIns(applicationStateFolder() + QStringLiteral("/Tools"));
    for (const QString& program : {links.osascript, links.defaults, links.shortcuts}) {
        if (!QFileInfo(program).isExecutable()) {
            return std::nullopt;
        }
    }
    return links;
}

} // namespace varnulo
