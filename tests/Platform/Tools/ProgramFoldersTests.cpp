// A program settles its HOME and XDG variables first thing; from then on every folder it keeps a
// file in (the logs and, beside them, the demo's record; the desktop numbers; crash reports; the
// configuration; the user settings; a leading tilde) is where the stand-ins' rule puts the
// simulated preferences, the Shortcuts and the lock, for every value the variables can have.

#include "Configuration/ConfigurationStore.h"
#include "Configuration/UserDefaultsSettingsStore.h"
#include "Diagnostics/DiagnosticsLogger.h"
#include "Platform/Desktop/SpoolingCrashReportingClient.h"
#include "Platform/Tools/StandInSettings.h"
#include "Platform/Tools/UserHomeFolder.h"
#include "Platform/X11/X11DesktopNumbering.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

// One value of a variable: none means unset.
using Value = std::optional<QString>;

// Sets the process's variables for one row and puts the earlier values back afterwards.
class ProcessVariables {
public:
    explicit ProcessVariables(const QList<std::pair<const char*, Value>>& values)
    {
        for (const auto& [name, value] : values) {
            m_saved.append({name, qEnvironmentVariableIsSet(name) ? Value(qEnvironmentVariable(name)) : std::nullopt});
            set(name, value);
        }
    }
    ~ProcessVariables()
    {
        for (const auto& [name, value] : m_saved) {
            set(name, value);
        }
    }

private:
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

QString describe(const char* name, const Value& value)
{
    return QLatin1String(name) + (value ? u"=\""_s + *value + u'"' : u" unset"_s);
}

QString parentOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

TEST(ProgramFoldersTest, EveryFolderOfASettledProgramFollowsTheStandInsRule)
{
    const QList<Value> homes{u"/elsewhere/home"_s, u"relative/home"_s, u""_s, std::nullopt};
    const QList<Value> folders{std::nullopt, u"/x/folder"_s, u"relative/folder"_s, u""_s};
    const QList<QString> passwordHomes{u"/pw/home"_s, QString()};
    for (const QString& passwordHome : passwordHomes) {
        for (const Value& home : homes) {
            for (const Value& state : folders) {
                for (const Value& data : folders) {
                    for (const Value& config : folders) {
                        const Value stateValue = state ? Value(*state + u"/s"_s) : std::nullopt;
                        const Value dataValue = data ? Value(*data + u"/d"_s) : std::nullopt;
                        const Value configValue = config ? Value(*config + u"/c"_s) : std::nullopt;
                        SCOPED_TRACE(QStringList({describe("HOME", home), describe("XDG_STATE_HOME", stateValue),
                                                  describe("XDG_DATA_HOME", dataValue), describe("XDG_CONFIG_HOME", configValue),
                                                  u"password home \""_s + passwordHome + u'"'})
                                         .join(u", "_s)
                                         .toStdString());
                        const ProcessVariables variables({{"HOME", home},
                                                          {"XDG_STATE_HOME", stateValue},
                                                          {"XDG_DATA_HOME", dataValue},
                                                          {"XDG_CONFIG_HOME", configValue}});
                        const QProcessEnvironment given = QProcessEnvironment::systemEnvironment();
                        // What the stand-ins and the lock use, by the rule, for the variables as given.
                        const QString stateFolder = StandInSettings::stateFolder(given, passwordHome);
                        const QString dataFolder = StandInSettings::dataFolder(given, passwordHome);
                        // The home of the rule: HOME when it is an absolute path, else the password home's.
                        const QString homeFolder = home && QDir::isAbsolutePath(*home)
                            ? QDir::cleanPath(*home)
                            : QDir::cleanPath(StandInSettings::stateFolder({}, passwordHome) + u"/../../.."_s);
                        const QString configFolder = configValue && QDir::isAbsolutePath(*configValue)
                            ? QDir::cleanPath(*configValue)
                            : QDir::cleanPath(homeFolder + u"/.config"_s);

                        StandInSettings::settleProcessEnvironment(passwordHome);

                        const QProcessEnvironment settled = QProcessEnvironment::systemEnvironment();
                        EXPECT_EQ(StandInSettings::stateFolder(settled, passwordHome), stateFolder);
                        EXPECT_EQ(StandInSettings::dataFolder(settled, passwordHome), dataFolder);
                        EXPECT_EQ(QDir::cleanPath(parentOf(DiagnosticsLogger::defaultLogsDirectory())), stateFolder);
                        EXPECT_EQ(QDir::cleanPath(parentOf(X11DesktopNumbering::defaultStatePath())), stateFolder);
                        EXPECT_EQ(QDir::cleanPath(parentOf(SpoolingCrashReportingClient::defaultSpoolDirectory())), stateFolder);
                        EXPECT_EQ(QDir::cleanPath(ConfigurationStore::defaultDirectory()), dataFolder);
                        EXPECT_EQ(QDir::cleanPath(UserDefaultsSettingsStore::defaultSettingsPath()),
                                  configFolder + u"/Varnulo/Varnulo.conf"_s);
                        // A HOME of the rule: a leading tilde means the same folder everywhere.
                        EXPECT_TRUE(QDir::isAbsolutePath(qEnvironmentVariable("HOME")));
                        EXPECT_EQ(QDir::cleanPath(UserHomeFolder::expandTilde(u"~/file"_s)), QDir::cleanPath(homeFolder + u"/file"_s));
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace varnulo
