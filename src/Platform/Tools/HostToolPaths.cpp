#include "Platform/Tools/HostToolPaths.h"

#include "Platform/Tools/StandInSettings.h"
#include "Automation/DefaultProcessEnvironment.h"
#include "Support/FileError.h"
#include "Support/AtomicFileWriter.h"
#include "Support/RegularFileReader.h"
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
    // For a program in "/usr/bin" this gives "/usr/libexec/varnulo".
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

// Points `link` at `target`, replacing whatever was there in one rename.
void replaceLink(const QString& target, const QString& link)
{
    const QByteArray linkPath = QFile::encodeName(link);
    const QByteArray targetPath = QFile::encodeName(target);
    // readlink does not NUL-terminate, so the returned length bounds the comparison. A result that
    // fills the whole buffer may be cut short and counts as different.
    char current[4096];
    const ssize_t length = ::readlink(linkPath.constData(), current, sizeof current);
    if (length > 0 && static_cast<size_t>(length) < sizeof current
        && QByteArray(current, static_cast<qsizetype>(length)) == targetPath) {
        // An existing link with the right target is left alone, so repeated starts do not touch
        // it.
        return;
    }
    // A leftover "<link>.new" from an earlier failed attempt is removed first, since symlink fails
    // when its path already exists.
    const QByteArray temporary = linkPath + ".new";
    ::unlink(temporary.constData());
    if (::symlink(targetPath.constData(), temporary.constData()) != 0
        || ::rename(temporary.constData(), linkPath.constData()) != 0) {
        // errno is saved before the cleanup unlink, which could overwrite it.
        const int error = errno;
        ::unlink(temporary.constData());
        throw Error(QStringLiteral("Could not link \u201C%1\u201D: %2.").arg(link, FileError::reason(error)));
    }
}

// What a child of the engine sees: the default environment and nothing else.
QProcessEnvironment engineChildEnvironment()
{
    // Starts from an empty environment, so none of the caller's variables are passed on, only
    // those of defaultProcessEnvironment.
    QProcessEnvironment environment;
    const QMap<QString, QString> values = defaultProcessEnvironment();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        environment.insert(it.key(), it.value());
    }
    return environment;
}

} // namespace

ToolPaths HostToolPaths::inApplicationFolders(const QString& stateFolder, const QString& dataFolder,
                                              const QString& programsDirectory)
{
    const QString tools = stateFolder + QStringLiteral("/Tools");
    // The state folder is made before its Tools subfolder.
    AtomicFileWriter::ensureFolder(stateFolder);
    AtomicFileWriter::ensureFolder(tools);
    for (const char* name : {osascriptStandInName, defaultsStandInName, shortcutsStandInName}) {
        // Each link points at the absolute path of the program, so it does not depend on the
        // working directory.
        replaceLink(QDir(programsDirectory).absoluteFilePath(QLatin1String(name)), tools + QLatin1Char('/') + QLatin1String(name));
    }
    const QJsonObject settings{{QStringLiteral("preferencesFile"), stateFolder + QStringLiteral("/SimulatedPreferences.json")},
                               {QStringLiteral("shortcutsFolder"), dataFolder + QStringLiteral("/Shortcuts")}};
    const QString settingsPath = tools + QLatin1Char('/') + QLatin1String(StandInSettings::settingsFileName);
    // These bytes are compared exactly against the file on disk, so a file that differs in any
    // way, formatting included, is rewritten.
    const QByteArray contents = QJsonDocument(settings).toJson();
    // A full disk must not turn a settings file that is already right into a failure.
    // A link at its place is read and written through, and stays.
    if (RegularFileReader::read(settingsPath, StandInSettings::maximumSettingsFileSize) != contents) {
        AtomicFileWriter::write(settingsPath, contents, PreparedFileReplacement::SymbolicLinks::writeThrough);
    }
    // The returned paths are the links, not the programs they lead to.
    return standIns(tools);
}

HostToolPaths::ApplicationTools HostToolPaths::forApplication(const QProcessEnvironment& environment,
                                                              const QString& programsDirectory, const QString& passwordHome)
{
    const QString stateFolder = StandInSettings::stateFolder(environment, passwordHome);
    const StandInSettings own = StandInSettings::forEnvironment(environment, passwordHome);
    try {
        // On success neither the reason nor the note is set.
        return {inApplicationFolders(stateFolder, StandInSettings::dataFolder(environment, passwordHome), programsDirectory),
                {}, {}};
    } catch (const Error& error) {
        // The programs themselves, run as the engine runs them, may still keep the same places.
        std::optional<StandInSettings> reached;
        QString unreachedReason;
        try {
            // The real programs ask the real password database.
            reached = StandInSettings::forDirectory(programsDirectory, engineChildEnvironment());
        } catch (const Error& unusable) {
            unreachedReason = unusable.description();
        }
        // A probe that threw leaves `reached` empty, and an empty optional never equals `own`, so
        // only a successful probe with the same places takes this branch.
        if (reached == own) {
            return {standIns(programsDirectory), {},
                    QStringLiteral("%1 The stand-in programs in \u201C%2\u201D are run directly; they keep the same "
                                   "simulated preferences.")
                        .arg(error.description(), programsDirectory)};
        }
        // The probe worked but found other places, so the reason names them instead of the probe's
        // error.
        if (reached) {
            unreachedReason = QStringLiteral("the stand-in programs in \u201C%1\u201D would use \u201C%2\u201D and "
                                             "\u201C%3\u201D instead")
                                  .arg(programsDirectory, reached->preferencesFile, reached->shortcutsFolder);
        }
        // The would-be links: nothing runs until they can be made, so nothing changes another file.
        return {standIns(stateFolder + QStringLiteral("/Tools")),
                QStringLiteral("%1 Built-in behaviours, AppleScript and Shortcut actions cannot reach the simulated "
                               "preferences \u201C%2\u201D and the Shortcuts \u201C%3\u201D (%4), so they fail until the "
                               "folder can be prepared at the next start.")
                    .arg(error.description(), own.preferencesFile, own.shortcutsFolder, unreachedReason),
                {}};
    }
}

HostToolPaths::ApplicationTools HostToolPaths::forApplication()
{
    return forApplication(QProcessEnvironment::systemEnvironment(), standInDirectory(QCoreApplication::applicationDirPath()),
                          StandInSettings::homeFolder());
}

std::optional<ToolPaths> HostToolPaths::ofApplication(const QProcessEnvironment& environment)
{
    const ToolPaths links = standIns(StandInSettings::stateFolder(environment) + QStringLiteral("/Tools"));
    for (const QString& program : {links.osascript, links.defaults, links.shortcuts}) {
        // A link that is missing or does not lead to an executable program makes the whole result
        // empty.
        if (!QFileInfo(program).isExecutable()) {
            return std::nullopt;
        }
    }
    return links;
}

} // namespace varnulo
