// Every program that reaches the simulated system (the application through its links or without
// them, the application program itself, the discovery probe with the application's links, alone or
// as a copy with a settings file of its own, a stand-in run by hand) reads and writes the simulated
// preferences and the Shortcuts the application's files table names for its environment, or says
// why it cannot; the application's demo record and the lock are beside the preferences, where the
// probe looks for them. Programs run with a password database whose home is the test's own, so
// also the environments that fall back to it (HOME unset, or no absolute path) are run for real.

#include "PasswordHomeSandbox.h"
#include "Platform/Tools/HostToolPaths.h"
#include "Platform/Tools/StandInSettings.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

enum class Environment { defaults, xdgFoldersSet, xdgFoldersRelative, otherHome, homeUnset, homeRelative };
enum class Program {
    applicationLinks,
    applicationWithoutLinks,
    applicationProgram,
    probeWithApplicationLinks,
    probeAlone,
    probeCopyWithOwnSettings,
    standInByHand
};

const char* nameOf(Environment environment)
{
    switch (environment) {
    case Environment::defaults:
        return "defaults";
    case Environment::xdgFoldersSet:
        return "XDG folders set";
    case Environment::xdgFoldersRelative:
        return "XDG folders relative (ignored)";
    case Environment::otherHome:
        return "HOME other than the password home";
    case Environment::homeUnset:
        return "HOME unset";
    case Environment::homeRelative:
        return "HOME relative (ignored)";
    }
    return "";
}

const char* nameOf(Program program)
{
    switch (program) {
    case Program::applicationLinks:
        return "the application through its links";
    case Program::applicationWithoutLinks:
        return "the application when its links cannot be made";
    case Program::applicationProgram:
        return "the application program";
    case Program::probeWithApplicationLinks:
        return "the probe with the application's links";
    case Program::probeAlone:
        return "the probe alone";
    case Program::probeCopyWithOwnSettings:
        return "a probe copy with its own settings file";
    case Program::standInByHand:
        return "a stand-in run by hand";
    }
    return "";
}

QString binary(const char* name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(name));
}

QProcessEnvironment engineEnvironment()
{
    QProcessEnvironment environment;
    environment.insert(u"PATH"_s, u"/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin"_s);
    environment.insert(u"LANG"_s, u"en_US.UTF-8"_s);
    return environment;
}

struct ProgramRun {
    bool started = false;
    int status = -1;
    QString out;
    QString err;
};

// Runs `program` in `folder` with the password home of `sandbox` (see World::run).
ProgramRun run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
               const test::PasswordHomeSandbox* sandbox = nullptr, const QString& folder = QString())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    const auto [wrapped, wrappedArguments] = sandbox ? sandbox->wrap(program, arguments) : std::pair(program, arguments);
    process.start(wrapped, wrappedArguments);
    ProgramRun result;
    result.started = process.waitForStarted(10000);
    process.closeWriteChannel();
    if (result.started) {
        process.waitForFinished(120000);
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// One environment in a private folder, whose "pwhome" is the password database's home of the
// programs it runs (and of the rule where the test resolves the places itself). Relative values
// are relative to the folder, where the programs run.
class World {
public:
    explicit World(Environment environment) : m_environment(environment), m_sandbox(m_root.filePath(u"pwhome"_s))
    {
        QDir().mkpath(path(u"home"_s));
        QDir().mkpath(path(u"pwhome"_s));
    }

    bool isValid() const { return m_root.isValid(); }
    QString path(const QString& relative) const { return m_root.filePath(relative); }
    QString passwordHome() const { return path(u"pwhome"_s); }
    // Why the programs cannot run with this world's password home; none when they can.
    std::optional<QString> programsUnavailable() const { return m_sandbox.unavailableReason(); }
    // Whether the programs of this environment fall back to the password home.
    bool usesPasswordHome() const
    {
        return m_environment == Environment::defaults || m_environment == Environment::homeUnset
            || m_environment == Environment::homeRelative;
    }

    // Runs a program in the world, with its password home where the host allows it.
    ProgramRun run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) const
    {
        return varnulo::run(program, arguments, environment, m_sandbox.unavailableReason() ? nullptr : &m_sandbox, m_root.path());
    }
    std::pair<QString, QStringList> wrap(const QString& program, const QStringList& arguments) const
    {
        return m_sandbox.unavailableReason() ? std::pair(program, arguments) : m_sandbox.wrap(program, arguments);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            environment.remove(QLatin1String(name));
        }
        environment.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
        switch (m_environment) {
        case Environment::defaults:
            environment.insert(u"HOME"_s, passwordHome());
            break;
        case Environment::xdgFoldersSet:
            environment.insert(u"HOME"_s, path(u"home"_s));
            environment.insert(u"XDG_STATE_HOME"_s, path(u"xdg-state"_s));
            environment.insert(u"XDG_DATA_HOME"_s, path(u"xdg-data"_s));
            break;
        case Environment::xdgFoldersRelative:
            environment.insert(u"HOME"_s, path(u"home"_s));
            environment.insert(u"XDG_STATE_HOME"_s, u"xdg-state"_s);
            environment.insert(u"XDG_DATA_HOME"_s, u"xdg-data"_s);
            break;
        case Environment::otherHome:
            environment.insert(u"HOME"_s, path(u"home"_s));
            break;
        case Environment::homeUnset:
            break;
        case Environment::homeRelative:
            environment.insert(u"HOME"_s, u"home"_s);
            break;
        }
        return environment;
    }

    // What the files table names for this environment.
    StandInSettings expected() const
    {
        switch (m_environment) {
        case Environment::defaults:
        case Environment::homeUnset:
        case Environment::homeRelative:
            return {path(u"pwhome/.local/state/Varnulo/SimulatedPreferences.json"_s), path(u"pwhome/.local/share/Varnulo/Shortcuts"_s)};
        case Environment::xdgFoldersSet:
            return {path(u"xdg-state/Varnulo/SimulatedPreferences.json"_s), path(u"xdg-data/Varnulo/Shortcuts"_s)};
        case Environment::xdgFoldersRelative:
        case Environment::otherHome:
            return {path(u"home/.local/state/Varnulo/SimulatedPreferences.json"_s), path(u"home/.local/share/Varnulo/Shortcuts"_s)};
        }
        return {};
    }
    QString stateFolder() const { return QFileInfo(expected().preferencesFile).absolutePath(); }
    QString dataFolder() const { return QFileInfo(expected().shortcutsFolder).absolutePath(); }

    void seedPreferences(bool dockHidden) const
    {
        QDir().mkpath(stateFolder());
        QFile file(expected().preferencesFile);
        file.open(QIODevice::WriteOnly);
        file.write(dockHidden ? R"({"com.apple.dock": {"autohide": true}})" : R"({"com.apple.dock": {"autohide": false}})");
    }
    std::optional<bool> dockHidden(const QString& preferencesFile) const
    {
        QFile file(preferencesFile);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        const QJsonValue value = QJsonDocument::fromJson(file.readAll()).object().value(u"com.apple.dock"_s).toObject().value(u"autohide"_s);
        return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
    }
    void addShortcut(const QString& folder, const QString& name) const
    {
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\necho ran\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Every simulated preferences file in the world other than `except`: none may appear.
    QStringList otherPreferencesFiles(const QString& except) const
    {
        QStringList found;
        QDirIterator files(m_root.path(), {u"SimulatedPreferences.json"_s}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            if (QFileInfo(file).absoluteFilePath() != QFileInfo(except).absoluteFilePath()) {
                found.append(file);
            }
        }
        return found;
    }
    // Every file or folder of the application's files table in the world outside the state and
    // data folders the table names for the environment (and `alsoAllowed`): none may appear.
    QStringList misplacedFiles(const QString& alsoAllowed = QString()) const
    {
        const QStringList names{u"SimulatedPreferences.json"_s, u"OnboardingSpaceDemoState.json"_s,
                                u"SimulatedSystemChanges.lock"_s, u"DiscoveryProbePendingRestore.json"_s,
                                u"configuration.json"_s, u"DesktopNumbers.json"_s, u"Logs"_s, u"Tools"_s, u"Shortcuts"_s};
        QStringList found;
        QDirIterator entries(m_root.path(), names, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString entry = entries.next();
            const QString folder = QFileInfo(entry).absolutePath();
            if (folder != stateFolder() && folder != dataFolder() && folder != QFileInfo(alsoAllowed).absolutePath()) {
                found.append(entry);
            }
        }
        return found;
    }

private:
    QTemporaryDir m_root;
    Environment m_environment;
    test::PasswordHomeSandbox m_sandbox;
};

// The probe's messages after " | ".
QStringList probeLines(const QString& output)
{
    QStringList lines;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        lines.append(line.mid(line.indexOf(u" | "_s) + 3));
    }
    return lines;
}

QString lineStartingWith(const QStringList& lines, const QString& prefix)
{
    for (const QString& line : lines) {
        if (line.startsWith(prefix)) {
            return line;
        }
    }
    return {};
}

struct Case {
    Program program;
    Environment environment;
    friend void PrintTo(const Case& value, std::ostream* out) { *out << nameOf(value.program) << " / " << nameOf(value.environment); }
};

class OnePreferencesFile : public ::testing::TestWithParam<Case> {
protected:
    // The probe, linked into a folder of its own (alone) or beside linked stand-ins and a
    // settings file naming `own` (a private set), run with `commands`.
    QStringList runProbe(const World& world, const QStringList& commands, const std::optional<StandInSettings>& own = std::nullopt)
    {
        const QString folder = world.path(u"probe"_s);
        QDir().mkpath(folder);
        QFile::link(binary("varnulo-discovery-probe"), QDir(folder).filePath(u"varnulo-discovery-probe"_s));
        if (own) {
            for (const char* name : {osascriptStandInName, defaultsStandInName, shortcutsStandInName}) {
                QFile::link(binary(name), QDir(folder).filePath(QLatin1String(name)));
            }
            QFile settings(QDir(folder).filePath(QLatin1String(StandInSettings::settingsFileName)));
            settings.open(QIODevice::WriteOnly);
            settings.write(QJsonDocument(QJsonObject{{u"preferencesFile"_s, own->preferencesFile},
                                                     {u"shortcutsFolder"_s, own->shortcutsFolder}})
                               .toJson());
        }
        QProcessEnvironment environment = world.environment();
        environment.remove(u"DISPLAY"_s);
        const ProgramRun probe = world.run(QDir(folder).filePath(u"varnulo-discovery-probe"_s), commands, environment);
        EXPECT_EQ(probe.status, 0) << probe.err.toStdString();
        return probeLines(probe.out);
    }

    // A mutating run reads the Dock from the file it flips, flips it and puts it back; the
    // safe probes list the Shortcuts of the folder it uses. Then, with a record of the
    // application's demo beside the application's preferences, a mutating run is refused and
    // changes nothing: the probe looks for the record where the application keeps it.
    void expectProbeUses(const World& world, const StandInSettings& places, const QStringList& lines,
                         const std::optional<StandInSettings>& own = std::nullopt)
    {
        const QString initial = lineStartingWith(lines, u"Command[Dock autohide read initial]"_s);
        EXPECT_TRUE(initial.contains(u"stdout=true"_s)) << initial.toStdString() << "\n" << lines.join(u'\n').toStdString();
        const QString toggled = lineStartingWith(lines, u"Command[Dock autohide read toggled]"_s);
        EXPECT_TRUE(toggled.contains(u"stdout=false"_s)) << toggled.toStdString();
        EXPECT_TRUE(lineStartingWith(lines, u"Shortcuts inventory interesting names="_s).contains(u"Varnulo Marker"_s))
            << lines.join(u'\n').toStdString();
        EXPECT_EQ(world.dockHidden(places.preferencesFile), true) << "put back into the same file";

        QFile demoRecord(world.stateFolder() + u"/OnboardingSpaceDemoState.json"_s);
        ASSERT_TRUE(demoRecord.open(QIODevice::WriteOnly));
        demoRecord.write(R"({"dockAutohide": false})");
        demoRecord.close();
        const QStringList refused = runProbe(world, {u"mutating"_s, u"mutating"_s}, own);
        EXPECT_TRUE(lineStartingWith(refused, u"Mutating probes refused: "_s).contains(u"onboarding demo still owes dockAutohide false"_s))
            << refused.join(u'\n').toStdString();
        EXPECT_EQ(lineStartingWith(refused, u"Command[Dock autohide"_s), QString()) << "the Dock was read or set";
        EXPECT_EQ(world.dockHidden(places.preferencesFile), true);
    }

    // The application program, started in the world where an earlier run's demo left the Dock
    // changed: its launch puts back what the record beside the preferences owes, into those
    // preferences, and keeps its logs beside them.
    void expectApplicationPutsBackTheDemosRecord(const World& world, const StandInSettings& places)
    {
        world.seedPreferences(true);
        QFile demoRecord(world.stateFolder() + u"/OnboardingSpaceDemoState.json"_s);
        ASSERT_TRUE(demoRecord.open(QIODevice::WriteOnly));
        demoRecord.write(R"({"dockAutohide": false})");
        demoRecord.close();
        QDir().mkpath(world.path(u"run"_s));
        QFile::setPermissions(world.path(u"run"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = world.environment();
        environment.insert(u"XDG_RUNTIME_DIR"_s, world.path(u"run"_s));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        QProcess application;
        application.setProcessEnvironment(environment);
        application.setWorkingDirectory(world.path(QString()));
        application.setProcessChannelMode(QProcess::ForwardedChannels);
        const auto [program, arguments] = world.wrap(binary("varnulo"), {});
        application.start(program, arguments);
        ASSERT_TRUE(application.waitForStarted(10000));
        const bool putBack = test::waitUntil([&] { return world.dockHidden(places.preferencesFile) == false && !demoRecord.exists(); },
                                             std::chrono::seconds(60));
        // The namespace's shell has become the application: the signal reaches it.
        application.terminate();
        if (!application.waitForFinished(30000)) {
            application.kill();
            application.waitForFinished(10000);
        }
        EXPECT_TRUE(putBack) << "Dock hidden " << world.dockHidden(places.preferencesFile).value_or(true)
                             << ", demo record still there " << demoRecord.exists();
        EXPECT_TRUE(QFileInfo(world.stateFolder() + u"/Logs"_s).isDir());
    }
};

TEST_P(OnePreferencesFile, EachProgramUsesTheTablesPlacesOrSaysWhy)
{
    const Case tested = GetParam();
    World world(tested.environment);
    ASSERT_TRUE(world.isValid());
    if (const std::optional<QString> reason = world.programsUnavailable(); reason && world.usesPasswordHome()) {
        // Without it a program that falls back to the password home would use the real one.
        GTEST_SKIP() << "programs cannot run with a password home of the test's: " << reason->toStdString();
    }
    const StandInSettings expected = world.expected();
    // The application's resolution, with the world's stand-in for the password database.
    const auto prepareApplication = [&] {
        return HostToolPaths::forApplication(world.environment(), QCoreApplication::applicationDirPath(), world.passwordHome());
    };
    StandInSettings used = expected;
    QString privateFile;

    switch (tested.program) {
    case Program::applicationLinks: {
        const HostToolPaths::ApplicationTools tools = prepareApplication();
        ASSERT_EQ(tools.unavailableReason, std::nullopt);
        world.addShortcut(expected.shortcutsFolder, u"Varnulo Marker"_s);
        // As the engine runs them: PATH and LANG only.
        const ProgramRun set = world.run(tools.paths.osascript,
                                         {u"-e"_s, u"tell application \"System Events\" to tell dock preferences to set autohide to true"_s},
                                         engineEnvironment());
        EXPECT_EQ(set.status, 0) << set.err.toStdString();
        EXPECT_EQ(world.dockHidden(expected.preferencesFile), true);
        EXPECT_EQ(world.run(tools.paths.defaults, {u"read"_s, u"com.apple.dock"_s, u"autohide"_s}, engineEnvironment()).out, u"1\n"_s);
        EXPECT_EQ(world.run(tools.paths.shortcuts, {u"list"_s}, engineEnvironment()).out, u"Varnulo Marker\n"_s);
        break;
    }
    case Program::applicationWithoutLinks: {
        // A file where the links' folder belongs.
        QDir().mkpath(world.stateFolder());
        QFile blocker(world.stateFolder() + u"/Tools"_s);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const HostToolPaths::ApplicationTools tools = prepareApplication();
        // The programs beside the executable would use the real password home, not this world's.
        ASSERT_TRUE(tools.unavailableReason.has_value());
        EXPECT_TRUE(tools.unavailableReason->contains(expected.preferencesFile)) << tools.unavailableReason->toStdString();
        const ProgramRun set = world.run(tools.paths.osascript,
                                         {u"-e"_s, u"tell application \"System Events\" to tell dock preferences to set autohide to true"_s},
                                         engineEnvironment());
        EXPECT_FALSE(set.started && set.status == 0) << "a program that cannot reach the application's file ran";
        used = {};
        break;
    }
    case Program::applicationProgram:
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "no X display: run through tools/test, which starts Xvfb with icewm";
        }
        expectApplicationPutsBackTheDemosRecord(world, expected);
        break;
    case Program::probeWithApplicationLinks: {
        ASSERT_EQ(prepareApplication().unavailableReason, std::nullopt);
        world.seedPreferences(true);
        world.addShortcut(expected.shortcutsFolder, u"Varnulo Marker"_s);
        expectProbeUses(world, expected, runProbe(world, {u"mutating"_s, u"mutating"_s, u"safe"_s}));
        break;
    }
    case Program::probeAlone:
        world.seedPreferences(true);
        world.addShortcut(expected.shortcutsFolder, u"Varnulo Marker"_s);
        expectProbeUses(world, expected, runProbe(world, {u"mutating"_s, u"mutating"_s, u"safe"_s}));
        break;
    case Program::probeCopyWithOwnSettings: {
        // Its own settings file names a private set, as the probe's section of the files table
        // says; its record and the lock stay the application's.
        used = {world.path(u"private/SimulatedPreferences.json"_s), world.path(u"private/Shortcuts"_s)};
        privateFile = used.preferencesFile;
        QDir().mkpath(world.path(u"private"_s));
        QFile privatePreferences(used.preferencesFile);
        ASSERT_TRUE(privatePreferences.open(QIODevice::WriteOnly));
        privatePreferences.write(R"({"com.apple.dock": {"autohide": true}})");
        privatePreferences.close();
        world.addShortcut(used.shortcutsFolder, u"Varnulo Marker"_s);
        expectProbeUses(world, used, runProbe(world, {u"mutating"_s, u"mutating"_s, u"safe"_s}, used), used);
        break;
    }
    case Program::standInByHand: {
        const ProgramRun write = world.run(binary(defaultsStandInName), {u"write"_s, u"com.apple.dock"_s, u"autohide"_s, u"-bool"_s, u"true"_s},
                                           world.environment());
        EXPECT_EQ(write.status, 0) << write.err.toStdString();
        EXPECT_EQ(world.dockHidden(expected.preferencesFile), true);
        const ProgramRun read = world.run(binary(osascriptStandInName),
                                          {u"-e"_s, u"tell application \"System Events\" to tell dock preferences to get autohide"_s},
                                          world.environment());
        EXPECT_EQ(read.out, u"true\n"_s);
        world.addShortcut(expected.shortcutsFolder, u"Varnulo Marker"_s);
        EXPECT_EQ(world.run(binary(shortcutsStandInName), {u"list"_s}, world.environment()).out, u"Varnulo Marker\n"_s);
        break;
    }
    }
    EXPECT_EQ(world.otherPreferencesFiles(used.preferencesFile), QStringList()) << "another file was written";
    EXPECT_EQ(world.misplacedFiles(privateFile), QStringList()) << "a file outside the folders of the files table";
}

std::vector<Case> everyCase()
{
    std::vector<Case> cases;
    for (const Program program : {Program::applicationLinks, Program::applicationWithoutLinks, Program::applicationProgram,
                                  Program::probeWithApplicationLinks, Program::probeAlone, Program::probeCopyWithOwnSettings,
                                  Program::standInByHand}) {
        for (const Environment environment : {Environment::defaults, Environment::xdgFoldersSet, Environment::xdgFoldersRelative,
                                              Environment::otherHome, Environment::homeUnset, Environment::homeRelative}) {
            // An application that broke the rule without a HOME would keep its files under the
            // real root folder: the settled folders of that case are ProgramFoldersTest's, and
            // a relative HOME, here, goes the same way.
            if (program != Program::applicationProgram || environment != Environment::homeUnset) {
                cases.push_back({program, environment});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ProgramsAndEnvironments, OnePreferencesFile, ::testing::ValuesIn(everyCase()),
                         [](const ::testing::TestParamInfo<Case>& info) { return "row" + std::to_string(info.index); });

// When the links cannot be made, the programs themselves serve where, run as the engine runs
// them, they keep the application's places anyway (here: a settings file beside them says so).
TEST(OnePreferencesFileFallback, ProgramsThatKeepTheSamePlacesServeWithANote)
{
    World world(Environment::xdgFoldersSet);
    ASSERT_TRUE(world.isValid());
    const StandInSettings expected = world.expected();
    const QString programs = world.path(u"programs"_s);
    QDir().mkpath(programs);
    for (const char* name : {osascriptStandInName, defaultsStandInName, shortcutsStandInName}) {
        ASSERT_TRUE(QFile::link(binary(name), QDir(programs).filePath(QLatin1String(name))));
    }
    QFile settings(QDir(programs).filePath(QLatin1String(StandInSettings::settingsFileName)));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QJsonDocument(QJsonObject{{u"preferencesFile"_s, expected.preferencesFile},
                                             {u"shortcutsFolder"_s, expected.shortcutsFolder}})
                       .toJson());
    settings.close();
    QDir().mkpath(world.stateFolder());
    QFile blocker(world.stateFolder() + u"/Tools"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const HostToolPaths::ApplicationTools tools = HostToolPaths::forApplication(world.environment(), programs, world.passwordHome());
    EXPECT_EQ(tools.unavailableReason, std::nullopt);
    ASSERT_TRUE(tools.fallbackNote.has_value());
    EXPECT_EQ(tools.paths, HostToolPaths::standIns(programs));
    const ProgramRun set = run(tools.paths.defaults, {u"write"_s, u"com.apple.dock"_s, u"autohide"_s, u"-bool"_s, u"true"_s},
                        engineEnvironment());
    EXPECT_EQ(set.status, 0) << set.err.toStdString();
    EXPECT_EQ(world.dockHidden(expected.preferencesFile), true);
}

} // namespace
} // namespace varnulo
