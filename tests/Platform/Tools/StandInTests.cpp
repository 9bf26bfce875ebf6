#include "Automation/StageManagerAction.h"
#include "Platform/Tools/DefaultsStandIn.h"
#include "Platform/Tools/OsascriptStandIn.h"
#include "Platform/Tools/ShortcutsStandIn.h"
#include "Platform/Tools/SimulatedPreferencesStore.h"
#include "Platform/Tools/StandInSandbox.h"
#include "Platform/Tools/StandInSettings.h"
#include "Platform/Tools/HostToolPaths.h"
#include "Platform/Tools/UserHomeFolder.h"
#include "Support/Error.h"
#include "Support/FileError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace varnulo {
namespace {

struct Output {
    QString out;
    QString err;
    int status = 0;
};

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(directory.isValid()); }

    Output defaults(const QStringList& arguments)
    {
        Output output;
        QTextStream out(&output.out);
        QTextStream err(&output.err);
        output.status = DefaultsStandIn::run(arguments, store, out, err);
        out.flush();
        err.flush();
        return output;
    }

    Output osascript(const QStringList& arguments)
    {
        Output output;
        QTextStream out(&output.out);
        QTextStream err(&output.err);
        auto runDefaults = [this](const QStringList& arguments) {
            ++defaultsCalls;
            const Output result = defaults(arguments);
            return OsascriptStandIn::CommandOutcome{result.status, result.out, result.err};
        };
        output.status = OsascriptStandIn::run(arguments, store, runDefaults, out, err);
        out.flush();
        err.flush();
        return output;
    }

    QTemporaryDir directory;
    SimulatedPreferencesStore store{directory.filePath(QStringLiteral("state/prefs.json"))};
    int defaultsCalls = 0;
};

TEST_F(StandInTest, DefaultsReadsWritesAndDeletes)
{
    Output missing = defaults({"read", "com.apple.WindowManager", "GloballyEnabled"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.contains("does not exist"));
    EXPECT_EQ(missing.out, QString());

    const QList<std::tuple<QStringList, QString>> writes = {
        {{"-bool", "true"}, "1\n"}, {{"-bool", "NO"}, "0\n"}, {{"-boolean", "yes"}, "1\n"},
        {{"-int", "42"}, "42\n"},   {{"-float", "1.5"}, "1.5\n"}, {{"-string", "Dark"}, "Dark\n"},
        {{"-int", "9007199254740993"}, "9007199254740993\n"}, // above 2^53
        {{"-int", "10000000000000000"}, "10000000000000000\n"},
        {{"-int", "-9223372036854775808"}, "-9223372036854775808\n"},
        {{"-float", "0.5e1"}, "5\n"}, {{"-string", "\ufeffDark"}, "\ufeffDark\n"},
        {{"plain"}, "plain\n"},
    };
    for (const auto& [value, printed] : writes) {
        EXPECT_EQ(defaults(QStringList{"write", "dom", "key"} + value).status, 0) << value.join(' ').toStdString();
        const Output read = defaults({"read", "dom", "key"});
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(read.out, printed);
    }
    EXPECT_EQ(defaults({"write", "dom", "key", "-bool", "maybe"}).status, 1);
    EXPECT_EQ(defaults({"write", "dom", "key", "-int", "x"}).status, 1);
    EXPECT_EQ(defaults({"read", "dom", "key"}).out, QStringLiteral("plain\n")); // unchanged by the failures

    EXPECT_EQ(defaults({"read", "dom"}).out, QStringLiteral("{\n    key = plain;\n}\n"));
    EXPECT_EQ(defaults({"delete", "dom", "key"}).status, 0);
    EXPECT_EQ(defaults({"delete", "dom", "key"}).status, 1);
    EXPECT_EQ(defaults({"bogus"}).status, 1);
    EXPECT_EQ(defaults({}).status, 1);
}

TEST_F(StandInTest, StoreFileIsPrivateAndDamageIsReported)
{
    store.setValue("d", "k", true);
    const QFileInfo file(store.path());
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                    QFileDevice::WriteOther),
              QFileDevice::Permissions());
    const QFileInfo folder(file.absolutePath());
    EXPECT_EQ(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());

    QFile damaged(store.path());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("{not json");
    damaged.close();
    EXPECT_THROW(store.value("d", "k"), Error);
    const Output read = defaults({"read", "d", "k"});
    EXPECT_EQ(read.status, 1);
    EXPECT_TRUE(read.err.contains(store.path()));
    const Output script = osascript({"-e", "tell application \"System Events\" to tell dock preferences to get autohide"});
    EXPECT_EQ(script.status, 1);
    EXPECT_TRUE(script.err.contains("execution error"));
}

// Every operation reads the store afresh: a FIFO there must fail at once rather than wait for a
// writer, a device or an oversize file must not fill the stand-in's memory, and a link is not read
// through, since a write would replace it.
TEST_F(StandInTest, StoreReadsNothingButABoundedRegularFile)
{
    SimulatedPreferencesStore saved{directory.filePath(QStringLiteral("saved.json"))};
    saved.setValue(QStringLiteral("d"), QStringLiteral("k"), true);
    ASSERT_EQ(saved.value(QStringLiteral("d"), QStringLiteral("k")), QJsonValue(true));

    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
        QString reason;
    } cases[] = {
        {"FIFO", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
         QStringLiteral("not a regular file")},
        {"link to the zero device", [](const QString& path) { return QFile::link(QStringLiteral("/dev/zero"), path); },
         QStringLiteral("not a regular file")},
        {"link to a saved store", [&saved](const QString& path) { return QFile::link(saved.path(), path); },
         QStringLiteral("not a regular file")},
        {"oversize", [](const QString& path) {
             QFile large(path);
             return large.open(QIODevice::WriteOnly)
                 && large.write("{\"d\": {\"k\": true}, \"pad\": \""
                                + QByteArray(SimulatedPreferencesStore::maximumFileSize, 'x') + "\"}") > 0;
         }, QStringLiteral("larger than 1 MiB")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const QString path = directory.filePath(QString::fromLatin1(entry.name));
        ASSERT_TRUE(entry.make(path));
        const QFileInfo before(path);
        SimulatedPreferencesStore store(path);
        try {
            store.value(QStringLiteral("d"), QStringLiteral("k"));
            ADD_FAILURE() << "the store was read";
        } catch (const FileError& error) {
            EXPECT_EQ(error.path(), path);
            EXPECT_TRUE(error.description().endsWith(entry.reason + QLatin1Char('.'))) << error.description().toStdString();
        }
        EXPECT_THROW(store.setValue(QStringLiteral("d"), QStringLiteral("k"), false), FileError);
        const QFileInfo after(path);
        EXPECT_EQ(after.isSymLink(), before.isSymLink()) << "a refused store is never replaced";
        EXPECT_EQ(after.size(), before.size());
    }
    EXPECT_EQ(saved.value(QStringLiteral("d"), QStringLiteral("k")), QJsonValue(true)) << "the link's target is untouched";
}

TEST_F(StandInTest, OsascriptRunsTheSystemEventsForms)
{
    const QString prefix = QStringLiteral("tell application \"System Events\" to tell ");
    const struct {
        QString container;
        QString property;
        QString domain;
        QString key;
    } properties[] = {
        {"dock preferences", "autohide", "com.apple.dock", "autohide"},
        {"dock preferences", "autohide menu bar", "NSGlobalDomain", "_HIHideMenuBar"},
        {"appearance preferences", "dark mode", "NSGlobalDomain", "AppleInterfaceStyle"},
    };
    for (const auto& property : properties) {
        const QString get = prefix + property.container + " to get " + property.property;
        EXPECT_EQ(osascript({"-e", get}).out, QStringLiteral("false\n")) << property.property.toStdString();
        const Output set = osascript({"-e", prefix + property.container + " to set " + property.property + " to true"});
        EXPECT_EQ(set.status, 0);
        EXPECT_EQ(set.out, QString());
        EXPECT_EQ(osascript({"-e", get}).out, QStringLiteral("true\n"));
        EXPECT_TRUE(store.value(property.domain, property.key).has_value());
        EXPECT_EQ(osascript({"-e", prefix + property.container + " to set " + property.property + " to false"}).status, 0);
        EXPECT_EQ(osascript({"-e", get}).out, QStringLiteral("false\n"));
    }
    EXPECT_EQ(store.value("NSGlobalDomain", "AppleInterfaceStyle"), std::nullopt); // light mode removes the key
    // The "<property> of <container>" spelling reaches the same values.
    const QString ofPrefix = QStringLiteral("tell application \"System Events\" to ");
    EXPECT_EQ(osascript({"-e", ofPrefix + "set autohide of dock preferences to true"}).status, 0);
    EXPECT_EQ(store.value("com.apple.dock", "autohide"), std::optional<QJsonValue>(true));
    EXPECT_EQ(osascript({"-e", ofPrefix + "get autohide of dock preferences"}).out, QStringLiteral("true\n"));
    EXPECT_EQ(osascript({"-e", ofPrefix + "get autohide of appearance preferences"}).status, 1);
    EXPECT_EQ(osascript({"-e", "tell application \"System Events\" to get name"}).out, QStringLiteral("System Events\n"));
}

TEST_F(StandInTest, OsascriptFailsOnAnythingElse)
{
    const QList<QStringList> rejected = {
        {"-e", "display dialog \"hi\""},
        {"-e", "tell application \"System Events\" to tell dock preferences to get magnification"},
        {"-e", "tell application \"System Events\" to tell appearance preferences to get autohide"},
        {"-e", "tell application \"System Events\" to tell dock preferences to set autohide to maybe"},
        {"-e", "tell application \"System Events\" to tell dock preferences to get autohide "},
        {"-e", StageManagerAction::makeScript(1) + "\n"},
        {"script.scpt"},
        {},
    };
    for (const QStringList& arguments : rejected) {
        const Output output = osascript(arguments);
        EXPECT_EQ(output.status, 1) << arguments.join(' ').toStdString();
        EXPECT_FALSE(output.err.isEmpty());
        EXPECT_EQ(output.out, QString());
    }
    EXPECT_EQ(defaultsCalls, 0);
    EXPECT_FALSE(QFile::exists(store.path()));
}

TEST_F(StandInTest, OsascriptStageManagerScriptGoesThroughDefaults)
{
    Output off = osascript({"-e", StageManagerAction::makeScript(0)});
    EXPECT_EQ(off.status, 0);
    EXPECT_EQ(off.out, QString()); // never written: nothing to read back
    EXPECT_EQ(defaultsCalls, 2);   // read, no write, read
    EXPECT_FALSE(store.value("com.apple.WindowManager", "GloballyEnabled").has_value());

    Output on = osascript({"-e", StageManagerAction::makeScript(1)});
    EXPECT_EQ(on.out, QStringLiteral("1\n"));
    EXPECT_EQ(store.value("com.apple.WindowManager", "GloballyEnabled"), QJsonValue(true));
    // Split over several -e arguments, the lines join with line feeds like osascript's.
    const QStringList lines = StageManagerAction::makeScript(0).split('\n');
    QStringList arguments;
    for (const QString& line : lines) {
        arguments << "-e" << line;
    }
    EXPECT_EQ(osascript(arguments).out, QStringLiteral("0\n"));
}

TEST_F(StandInTest, ShortcutsListsAndFindsExecutablesOfItsFolder)
{
    const QString folder = directory.filePath("shortcuts");
    QDir().mkpath(folder);
    auto make = [&](const QString& name, bool executable) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(executable ? (QFileDevice::ReadOwner | QFileDevice::ExeOwner) : QFileDevice::ReadOwner);
    };
    make("Beta", true);
    make("Alpha One", true);
    make("notes.txt", false);
    EXPECT_EQ(ShortcutsStandIn::shortcutNames(folder), QStringList({"Alpha One", "Beta"}));
    EXPECT_EQ(ShortcutsStandIn::executableFor(folder, "Beta"), QDir(folder).filePath("Beta"));
    for (const char* name : {"notes.txt", "Gamma", "", ".", "..", "../shortcuts/Beta"}) {
        EXPECT_EQ(ShortcutsStandIn::executableFor(folder, QString::fromUtf8(name)), std::nullopt) << name;
    }

    QString executed;
    auto execute = [&](const QString& program) {
        executed = program;
        errno = ENOEXEC;
    };
    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    EXPECT_EQ(ShortcutsStandIn::run({"list"}, folder, execute, out, err), 0);
    out.flush();
    EXPECT_EQ(outText, QStringLiteral("Alpha One\nBeta\n"));
    EXPECT_EQ(ShortcutsStandIn::run({"run", "Beta"}, folder, execute, out, err), 1); // exec "failed"
    EXPECT_EQ(executed, QDir(folder).filePath("Beta"));
    executed.clear();
    EXPECT_EQ(ShortcutsStandIn::run({"run", "Nope"}, folder, execute, out, err), 1);
    EXPECT_TRUE(executed.isEmpty());
    err.flush();
    EXPECT_TRUE(errText.contains("Nope"));
}

TEST(StandInSettingsTest, SettingsFileBesideTheStandInWinsOverTheHomeDefault)
{
    QTemporaryDir directory;
    const StandInSettings defaults = StandInSettings::forDirectory(directory.path());
    const QString home = StandInSettings::homeFolder();
    ASSERT_FALSE(home.isEmpty());
    EXPECT_EQ(defaults.preferencesFile, home + "/.local/state/Varnulo/SimulatedPreferences.json");
    EXPECT_EQ(defaults.shortcutsFolder, home + "/.local/share/Varnulo/Shortcuts");

    QFile file(QDir(directory.path()).filePath(StandInSettings::settingsFileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"preferencesFile": "/x/p.json", "shortcutsFolder": 3})");
    file.close();
    const StandInSettings settings = StandInSettings::forDirectory(directory.path());
    EXPECT_EQ(settings.preferencesFile, QStringLiteral("/x/p.json"));
    EXPECT_EQ(settings.shortcutsFolder, defaults.shortcutsFolder); // not a string: ignored

    EXPECT_EQ(StandInSettings::standInDirectory("/some/dir/varnulo-defaults"), QStringLiteral("/some/dir"));
    EXPECT_EQ(StandInSettings::standInDirectory("varnulo-defaults"), QCoreApplication::applicationDirPath());
}

// The settings file beside a stand-in is read only when it is a bounded regular file (a link to
// one is followed: the application may keep it anywhere); anything else counts as missing.
TEST(StandInSettingsTest, SettingsFileThatIsNoBoundedRegularFileIsIgnored)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray named = R"({"preferencesFile": "/x/p.json"})";
    const QString saved = folder.filePath(QStringLiteral("saved.json"));
    QFile savedFile(saved);
    ASSERT_TRUE(savedFile.open(QIODevice::WriteOnly) && savedFile.write(named) > 0);
    savedFile.close();
    const QString homeDefault = StandInSettings::forDirectory(folder.filePath(QStringLiteral("none"))).preferencesFile;

    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
        bool read;
    } cases[] = {
        {"FIFO", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }, false},
        {"link to the zero device", [](const QString& path) { return QFile::link(QStringLiteral("/dev/zero"), path); }, false},
        {"oversize", [&named](const QString& path) {
             QFile large(path);
             return large.open(QIODevice::WriteOnly)
                 && large.write(named + QByteArray(StandInSettings::maximumSettingsFileSize, ' ')) > 0;
         }, false},
        {"link to a settings file", [&saved](const QString& path) { return QFile::link(saved, path); }, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const QString directory = folder.filePath(QString::fromLatin1(entry.name));
        ASSERT_TRUE(QDir().mkpath(directory));
        ASSERT_TRUE(entry.make(QDir(directory).filePath(QLatin1String(StandInSettings::settingsFileName))));
        EXPECT_EQ(StandInSettings::forDirectory(directory).preferencesFile,
                  entry.read ? QStringLiteral("/x/p.json") : homeDefault);
    }
}

TEST(HostToolPathsTest, MacOSTableAndStandInsBesideTheExecutable)
{
    EXPECT_EQ(HostToolPaths::macOS(), (ToolPaths{"/usr/bin/osascript", "/usr/bin/defaults", "/usr/bin/shortcuts", "/bin/zsh"}));
    const QString bin = QCoreApplication::applicationDirPath();
    const ToolPaths beside = HostToolPaths::besideExecutable();
    EXPECT_EQ(beside, HostToolPaths::standIns(bin));
    EXPECT_EQ(beside.osascript, bin + "/varnulo-osascript");
    EXPECT_EQ(beside.zsh, QStringLiteral("/bin/zsh"));
    for (const QString& program : {beside.osascript, beside.defaults, beside.shortcuts}) {
        EXPECT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    }
}

// Two users of one account (two test runs, or HOME set apart) keep two stores: the programs
// follow the application's folders, though they see neither HOME nor XDG variables.
TEST(HostToolPathsTest, StandInsInTheApplicationFoldersUseThoseFolders)
{
    QTemporaryDir first;
    QTemporaryDir second;
    ASSERT_TRUE(first.isValid() && second.isValid());
    const QString programs = QCoreApplication::applicationDirPath();
    auto prepare = [&](const QTemporaryDir& root) {
        return HostToolPaths::inApplicationFolders(root.filePath("state/Varnulo"), root.filePath("data/Varnulo"), programs);
    };
    const ToolPaths paths = prepare(first);
    EXPECT_EQ(paths, HostToolPaths::standIns(first.filePath("state/Varnulo/Tools")));
    EXPECT_EQ(QFileInfo(paths.osascript).symLinkTarget(), programs + "/varnulo-osascript");
    EXPECT_FALSE(QFile::permissions(first.filePath("state/Varnulo/Tools")).testFlag(QFileDevice::ReadOther));
    const StandInSettings settings = StandInSettings::forDirectory(first.filePath("state/Varnulo/Tools"));
    EXPECT_EQ(settings.preferencesFile, first.filePath("state/Varnulo/SimulatedPreferences.json"));
    EXPECT_EQ(settings.shortcutsFolder, first.filePath("data/Varnulo/Shortcuts"));
    // Preparing again (the next launch) keeps working.
    EXPECT_EQ(prepare(first), paths);
    const ToolPaths other = prepare(second);

    auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment;
        environment.insert("PATH", "/usr/bin:/bin");
        environment.insert("LANG", "en_US.UTF-8");
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        process.waitForFinished(20000);
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    run(paths.defaults, {"write", "com.apple.dock", "autohide", "-bool", "true"});
    run(other.defaults, {"write", "com.apple.dock", "autohide", "-bool", "false"});
    EXPECT_EQ(run(paths.defaults, {"read", "com.apple.dock", "autohide"}), QStringLiteral("1\n"));
    EXPECT_EQ(run(other.defaults, {"read", "com.apple.dock", "autohide"}), QStringLiteral("0\n"));
    EXPECT_TRUE(QFile::exists(first.filePath("state/Varnulo/SimulatedPreferences.json")));
    EXPECT_TRUE(QFile::exists(second.filePath("state/Varnulo/SimulatedPreferences.json")));

    // A folder that cannot be made is reported.
    EXPECT_THROW(HostToolPaths::inApplicationFolders(QStringLiteral("/proc/varnulo-none"), first.filePath("data"), programs), Error);
}

TEST(UserHomeFolderTest, ExpandsLeadingTildeOnly)
{
    const QString home = QDir::homePath();
    EXPECT_EQ(UserHomeFolder::expandTilde("~"), home);
    EXPECT_EQ(UserHomeFolder::expandTilde("~/a/b"), home + "/a/b");
    EXPECT_EQ(UserHomeFolder::expandTilde("~root"), QStringLiteral("/root"));
    EXPECT_EQ(UserHomeFolder::expandTilde("~nobody-varnulo-x/a"), QStringLiteral("~nobody-varnulo-x/a"));
    EXPECT_EQ(UserHomeFolder::expandTilde("a/~"), QStringLiteral("a/~"));
    EXPECT_EQ(UserHomeFolder::ofUser("root"), QStringLiteral("/root"));
}

// The real programs, started with no HOME or XDG variables at all, find their store through
// the settings file beside them.
TEST(StandInProgramsTest, RunWithoutHomeAgainstTheSandboxStore)
{
    test::StandInSandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment;
        environment.insert("PATH", "/usr/bin:/bin");
        environment.insert("LANG", "en_US.UTF-8");
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        process.waitForFinished(20000);
        return std::make_tuple(process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                               QString::fromUtf8(process.readAllStandardError()));
    };
    const ToolPaths paths = sandbox.paths();
    auto [status, out, err] = run(paths.osascript, {"-e", "tell application \"System Events\" to tell dock preferences to set autohide to true"});
    EXPECT_EQ(status, 0) << err.toStdString();
    std::tie(status, out, err) = run(paths.defaults, {"read", "com.apple.dock", "autohide"});
    EXPECT_EQ(status, 0) << err.toStdString();
    EXPECT_EQ(out, QStringLiteral("1\n"));
    EXPECT_TRUE(QFile::exists(sandbox.preferencesFile()));

    sandbox.addShortcut("Echo", "#!/bin/sh\necho shortcut ran\nexit 4\n");
    std::tie(status, out, err) = run(paths.shortcuts, {"list"});
    EXPECT_EQ(out, QStringLiteral("Echo\n"));
    std::tie(status, out, err) = run(paths.shortcuts, {"run", "Echo"});
    EXPECT_EQ(status, 4);
    EXPECT_EQ(out, QStringLiteral("shortcut ran\n"));
}

} // namespace
} // namespace varnulo
