// The stand-ins' tools file ("varnulo-tools.json" beside them): whatever it holds, the reader
// either refuses it with a reason or names two clean absolute places, each the file's own where it
// names one and the environment's otherwise; and the file the application writes for those places
// reads back as them.
#include "FuzzSupport.h"
#include "Platform/Tools/StandInSettings.h"
#include "Support/Error.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace varnulo;

namespace {

const QString passwordHome = QStringLiteral("/home/from-passwd");

QProcessEnvironment environment()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/home/fuzz"));
    return environment;
}

std::optional<StandInSettings> readFrom(const QTemporaryDir& folder, const QByteArray& bytes)
{
    QFile file(folder.filePath(QLatin1String(StandInSettings::settingsFileName)));
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
    file.close();
    try {
        return StandInSettings::forDirectory(folder.path(), environment(), passwordHome);
    } catch (const Error& error) {
        FUZZ_CHECK(!error.description().isEmpty());
        return std::nullopt;
    }
}

// The place the file names for `key`, as the reader must take it; none when it names none.
std::optional<QString> named(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(QDir::cleanPath(value.toString())) : std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    if (!folder.isValid()) {
        return 0;
    }
    const QByteArray bytes = fuzzBytes(data, size);
    const std::optional<StandInSettings> settings = readFrom(folder, bytes);
    if (!settings) {
        return 0;
    }
    const StandInSettings defaults = StandInSettings::forEnvironment(environment(), passwordHome);
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    FUZZ_CHECK(settings->preferencesFile == named(object, QStringLiteral("preferencesFile")).value_or(defaults.preferencesFile));
    FUZZ_CHECK(settings->shortcutsFolder == named(object, QStringLiteral("shortcutsFolder")).value_or(defaults.shortcutsFolder));
    for (const QString& place : {settings->preferencesFile, settings->shortcutsFolder}) {
        FUZZ_CHECK(QDir::isAbsolutePath(place));
        FUZZ_CHECK(QDir::cleanPath(place) == place);
    }

    // As the application writes it for these places.
    const QJsonObject written{{QStringLiteral("preferencesFile"), settings->preferencesFile},
                             {QStringLiteral("shortcutsFolder"), settings->shortcutsFolder}};
    const std::optional<StandInSettings> readBack = readFrom(folder, QJsonDocument(written).toJson());
    FUZZ_CHECK(readBack && *readBack == *settings);
    return 0;
}
