// Every file of the README's files table is where the table says, for every value HOME and the XDG
// variables can have; and once a program has settled its environment, Qt's own places and a leading
// tilde agree with it.

#include "Configuration/ConfigurationStore.h"
#include "Configuration/UserDefaultsSettingsStore.h"
#include "Diagnostics/DiagnosticsLogger.h"
#include "Platform/Desktop/SpoolingCrashReportingClient.h"
#include "Platform/Tools/StandInSettings.h"
#include "Platform/Tools/UserHomeFolder.h"
#include "Platform/X11/X11DesktopNumbering.h"
#include "Support/ProgramFolders.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

// One value of a variable: none means unset.
using Value = std::optional<QString>;

// Sets the process's variables for one row and puts the earlier values back afterwards.
class ProcessVariables {
public:
    // Saves each variable's current value, or none when unset, before overwriting it, so the
    // destructor can put the process back as it was.
    explicit ProcessVariables(const QList<std::pair<const char*, Value>>& values)
    {
        for (const auto& [name, value] : values) {
            m_saved.append({name, qEnvironmentVariableIsSet(name) ? Value(qEnvironmentVariable(name)) : std::nullopt});
            set(name, value);
        }
    }
    // Restores in listed order; a variable that was unset before is unset again rather than left
    // empty.
    ~ProcessVariables()
    {
        for (const auto& [name, value] : m_saved) {
            set(name, value);
        }
    }

private:
    // None unsets the variable, while any value, even an empty one, is set, so HOME="" and unset
    // HOME stay separate rows.
    static void set(const char* name, const Value& value)
    {
        if (value) {
            qputenv(name, value->toLocal8Bit());
        } else {
            qunsetenv(name);
        }
    }
    QList<std::pair<const char*, Value>> m_saved;
};

// One part of the row's trace, e.g. describe("HOME", "/a") gives HOME="/a" and an unset value
// gives HOME unset.
QString describe(const char* name, const Value& value)
{
    return QLatin1String(name) + (value ? u"=\""_s + *value + u'"' : u" unset"_s);
}

// Runs 2 password homes × 4 HOME values × 4³ XDG combinations = 512 rows; each derives the
// expected paths on its own, compares them with what each component reports, then settles the
// environment and checks Qt and tilde expansion against the same table.
TEST(ProgramFoldersTest, EveryFileLandsWhereTheFilesTableSaysAndASettledProgramAgrees)
{
    // Absolute, relative, empty and unset; only the absolute one is taken as the home folder
    // below.
    const QList<Value> homes{u"/elsewhere/home"_s, u"relative/home"_s, u""_s, std::nullopt};
    // For each XDG variable: unset, absolute, relative and empty; only the absolute value is used,
    // the rest fall back under the home folder.
    const QList<Value> folderValues{std::nullopt, u"/x/folder"_s, u"relative/folder"_s, u""_s};
    // An empty password home makes the expected home "/" whenever HOME is not absolute.
    const QList<QString> passwordHomes{u"/pw/home"_s, QString()};
    for (const QString& passwordHome : passwordHomes) {
        for (const Value& home : homes) {
            for (const Value& state : folderValues) {
                for (const Value& data : folderValues) {
                    for (const Value& config : folderValues) {
                        // Each variable its own folder; an empty value stays empty.
                        const auto own = [](const Value& value, const QString& name) {
                            // A distinct leaf keeps the three folders apart, e.g. /x/folder
                            // becomes /x/folder/s, /x/folder/d and /x/folder/c, so a component
                            // reading the wrong variable lands on a wrong path; relative/folder/s
                            // stays relative.
                            return value && !value->isEmpty() ? Value(*value + u'/' + name) : value;
                        };
                        const Value stateValue = own(state, u"s"_s);
                        const Value dataValue = own(data, u"d"_s);
                        const Value configValue = own(config, u"c"_s);
                        // Labels every failure in this row with all five inputs, since the nested
                        // loops alone do not say which row failed.
                        SCOPED_TRACE(QStringList({describe("HOME", home), describe("XDG_STATE_HOME", stateValue),
                                                  describe("XDG_DATA_HOME", dataValue), describe("XDG_CONFIG_HOME", configValue),
                                                  u"password home \""_s + passwordHome + u'"'})
                                         .join(u", "_s)
                                         .toStdString());
                        // Lives to the end of the row, so these four variables are restored
                        // afterwards, including any change made by settling below.
                        const ProcessVariables variables({{"HOME", home},
                                                          {"XDG_STATE_HOME", stateValue},
                                                          {"XDG_DATA_HOME", dataValue},
                                                          {"XDG_CONFIG_HOME", configValue}});
                        // A snapshot of the row's variables. The expected home is HOME cleaned
                        // when absolute, else the password home, else "/": HOME=relative/home with
                        // password home /pw/home gives /pw/home.
                        const QProcessEnvironment given = QProcessEnvironment::systemEnvironment();
                        // The README's files table, worked out here from the values themselves.
                        const QString homeFolder = home && QDir::isAbsolutePath(*home) ? QDir::cleanPath(*home)
                            : passwordHome.isEmpty()                                   ? u"/"_s
                                                                                       : passwordHome;
                        // Each folder is its variable cleaned when absolute, else the home folder
                        // plus the default relative path, then /Varnulo: with home /pw/home,
                        // XDG_STATE_HOME=relative/folder/s gives /pw/home/.local/state/Varnulo,
                        // while /x/folder/s gives /x/folder/s/Varnulo.
                        const auto base = [&](const Value& value, const QString& underHome) {
                            return (value && QDir::isAbsolutePath(*value) ? QDir::cleanPath(*value)
                                                                          : QDir::cleanPath(homeFolder + u'/' + underHome))
                                + u"/Varnulo"_s;
                        };
                        const QString stateFolder = base(stateValue, u".local/state"_s);
                        const QString dataFolder = base(dataValue, u".local/share"_s);
                        const QString configFolder = base(configValue, u".config"_s);

                        // Built from the same snapshot and password home as the expectations, so
                        // any difference comes from how each component resolves them.
                        const ProgramFolders folders(given, passwordHome);
                        const StandInSettings standIns = StandInSettings::forEnvironment(given, passwordHome);
                        // Pairs each file's path as its component computes it with the table's
                        // expected path, named for the failure message; the changer lock's entry
                        // is the state folder itself.
                        const struct {
                            const char* file;
                            QString where;
                            QString expected;
                        } files[] = {
                            {"configuration", ConfigurationStore::defaultDirectory(folders) + u'/' + ConfigurationStore::configurationFileName,
                             dataFolder + u"/configuration.json"_s},
                            {"user settings", UserDefaultsSettingsStore::defaultSettingsPath(folders),
                             configFolder + u"/Varnulo.conf"_s},
                            {"diagnostics", DiagnosticsLogger::defaultLogsDirectory(folders), stateFolder + u"/Logs"_s},
                            {"desktop numbers", X11DesktopNumbering::defaultStatePath(folders),
                             stateFolder + u"/DesktopNumbers.json"_s},
                            {"simulated preferences", standIns.preferencesFile, stateFolder + u"/SimulatedPreferences.json"_s},
                            {"Shortcuts", standIns.shortcutsFolder, dataFolder + u"/Shortcuts"_s},
                            {"crash reports", SpoolingCrashReportingClient::defaultSpoolDirectory(folders),
                             stateFolder + u"/CrashReports"_s},
                            {"changer lock", StandInSettings::stateFolder(given, passwordHome), stateFolder},
                        };
                        // EXPECT rather than ASSERT, so one wrong file neither hides the others
                        // nor stops the remaining rows.
                        for (const auto& entry : files) {
                            EXPECT_EQ(entry.where, entry.expected) << entry.file;
                        }

                        // The program settles its environment first; from then on Qt's own places,
                        // a leading tilde and the folders read again agree with the table.
                        StandInSettings::settleProcessEnvironment(passwordHome);
                        // Read again after settling, since settleProcessEnvironment takes no
                        // environment and so works on the process's own; the folders must match
                        // those from the unsettled snapshot.
                        const QProcessEnvironment settled = QProcessEnvironment::systemEnvironment();
                        const ProgramFolders settledFolders(settled, passwordHome);
                        EXPECT_EQ(settledFolders.state(), stateFolder);
                        EXPECT_EQ(settledFolders.data(), dataFolder);
                        EXPECT_EQ(settledFolders.config(), configFolder);
                        // Qt reads the live environment, and appending /Varnulo mirrors base, so
                        // this compares Qt's generic folder with the table's.
                        EXPECT_EQ(QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                                      + u"/Varnulo"_s,
                                  configFolder);
                        EXPECT_EQ(QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                      + u"/Varnulo"_s,
                                  dataFolder);
                        // An empty, relative or unset HOME must have been replaced by settling, as
                        // later paths are built from it.
                        EXPECT_TRUE(QDir::isAbsolutePath(qEnvironmentVariable("HOME")));
                        // E.g. with HOME=relative/home and password home /pw/home, ~/file must
                        // expand to /pw/home/file, and to /file with no password home.
                        EXPECT_EQ(QDir::cleanPath(UserHomeFolder::expandTilde(u"~/file"_s)), QDir::cleanPath(homeFolder + u"/file"_s));
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace varnulo
