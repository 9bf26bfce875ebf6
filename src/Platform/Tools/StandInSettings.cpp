#include "Platform/Tools/StandInSettings.h"

#include "Support/Error.h"
#include "Support/FileError.h"
#include "Support/ProgramFolders.h"
#include "Support/RegularFileReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace varnulo {

namespace {

// The member `key` of the settings file, when it names a place.
QString place(const QJsonObject& object, const QString& key, const QString& path)
{
    const QJsonValue value = object.value(key);
    // An absent member gives an empty string, which the caller takes as keeping its default.
    if (value.isUndefined()) {
        return {};
    }
    if (!value.isString() || !QDir::isAbsolutePath(value.toString())) {
        throw Error(QStringLiteral("The stand-in settings file \u201C%1\u201D names its \u201C%2\u201D by no absolute path.")
                        .arg(path, key));
    }
    // Cleaned, so "/a//b/../c" is kept as "/a/c".
    return QDir::cleanPath(value.toString());
}

} // namespace

QString StandInSettings::homeFolder()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system suggests no size, so 16384 bytes are used then.
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    passwd entry {};
    passwd* found = nullptr;
    // A lookup error, no entry or an entry without a home all give an empty string.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) {
        return {};
    }
    return QFile::decodeName(found->pw_dir);
}

void StandInSettings::settleProcessEnvironment(const QString& passwordHome)
{
    if (!QDir::isAbsolutePath(qEnvironmentVariable("HOME"))) {
        // Without an entry the rule's folders are under the root, as Qt's are without a HOME.
        qputenv("HOME", QFile::encodeName(ProgramFolders({}, passwordHome).home()));
    }
    // A set but relative or empty value is removed rather than replaced, so it counts as unset, as
    // the rule takes it.
    for (const char* variable : {"XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        if (qEnvironmentVariableIsSet(variable) && !QDir::isAbsolutePath(qEnvironmentVariable(variable))) {
            qunsetenv(variable);
        }
    }
}

QString StandInSettings::stateFolder(const QProcessEnvironment& environment, const QString& passwordHome)
{
    return ProgramFolders(environment, passwordHome).state();
}

QString StandInSettings::dataFolder(const QProcessEnvironment& environment, const QString& passwordHome)
{
    return ProgramFolders(environment, passwordHome).data();
}

StandInSettings StandInSettings::forEnvironment(const QProcessEnvironment& environment, const QString& passwordHome)
{
    return {stateFolder(environment, passwordHome) + QStringLiteral("/SimulatedPreferences.json"),
            dataFolder(environment, passwordHome) + QStringLiteral("/Shortcuts")};
}

QString StandInSettings::standInDirectory(const char* argv0)
{
    const QString invoked = argv0 ? QFile::decodeName(argv0) : QString();
    // A path such as "./bin/varnulo-defaults" gives its folder made absolute, links unresolved; a
    // bare name found through PATH has no slash and falls to the executable's own location.
    if (invoked.contains(QLatin1Char('/'))) {
        return QFileInfo(invoked).absolutePath();
    }
    return QCoreApplication::applicationDirPath();
}

std::optional<StandInSettings> StandInSettings::ofRunningStandIn(const char* argv0, const char* toolName, QTextStream& err)
{
    try {
        return forDirectory(standInDirectory(argv0), QProcessEnvironment::systemEnvironment());
    } catch (const Error& error) {
        err << toolName << ": " << error.description() << '\n';
        return std::nullopt;
    }
}

StandInSettings StandInSettings::forDirectory(const QString& directory, const QProcessEnvironment& environment,
                                              const QString& passwordHome)
{
    StandInSettings settings = forEnvironment(environment, passwordHome);
    const QString path = QDir(directory).filePath(QLatin1String(settingsFileName));
    QByteArray bytes;
    try {
        // The application may keep the file anywhere: a link to it is followed.
        bytes = RegularFileReader::readOrThrow(path, maximumSettingsFileSize,
                                               {QStringLiteral("not a regular file"), QStringLiteral("larger than 64 KiB")});
    } catch (const FileError& error) {
        if (error.errorNumber() == ENOENT) {
            return settings;
        }
        throw Error(QStringLiteral("The stand-in settings file cannot be used: %1").arg(error.description()));
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        throw Error(QStringLiteral("The stand-in settings file \u201C%1\u201D holds no JSON object.").arg(path));
    }
    const QJsonObject object = document.object();
    // Each member overrides its default only when present; a bad one throws from place.
    if (const QString named = place(object, QStringLiteral("preferencesFile"), path); !named.isEmpty()) {
        settings.preferencesFile = named;
    }
    if (const QString named = place(object, QStringLiteral("shortcutsFolder"), path); !named.isEmpty()) {
        settings.shortcutsFolder = named;
    }
    return settings;
}

} // namespace varnulo
