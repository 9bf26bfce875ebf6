#include "Automation/StageManagerAction.h"
#include "Platform/Tools/DefaultsStandIn.h"
#include "Platform/Tools/OsascriptStandIn.h"
#include "Platform/Tools/ShortcutsStandIn.h"
#include "Platform/Tools/SimulatedPreferencesStore.h"
#include "Platform/Tools/StandInSandbox.h"
#include "Platform/Tools/StandInSettings.h"
#include "Platform/Tools/HostToolPaths.h"
#include "Platform/Tools/UserHomeFolder.h"
#include "Platform/Process/ChangeOwner.h"
#include "Platform/Process/ProcessTable.h"
#include "Support/Error.h"
#include "Support/FileError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace varnulo {
namespace {

struct Output {
    QString out;
    QString err;
    int status = 0;
};

// Each test gets a new fixture, so it starts with an empty temporary folder and defaultsCalls at
// zero. directory is declared before store because store's path is built from it during member
// initialisation.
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

    // runDefaults takes the place of the defaults child process a script would start: it counts
    // each call and routes it through the same in-process defaults, so the script reaches the same
    // store.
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
    // The file is not created until something is written; OsascriptFailsOnAnythingElse relies on
    // its absence.
    SimulatedPreferencesStore store{directory.filePath(QStringLiteral("state/prefs.json"))};
    int defaultsCalls = 0;
};

TEST_F(StandInTest, DefaultsReadsWritesAndDeletes)
{
    // A read before any write fails with status 1, says the key does not exist, and prints nothing
    // on stdout.
    Output missing = defaults({u"read"_s, u"com.apple.WindowManager"_s, u"GloballyEnabled"_s});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.contains(u"does not exist"_s));
    EXPECT_EQ(missing.out, QString());

    // Pairs of write arguments with the text a later read prints. -bool NO reads back as 0, and
    // 0.5e1 as 5. 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, so
    // the exact echo shows large integers are kept whole. A value with no type flag is stored as a
    // string.
    const QList<std::tuple<QStringList, QString>> writes = {
        {{u"-bool"_s, u"true"_s}, u"1\n"_s}, {{u"-bool"_s, u"NO"_s}, u"0\n"_s}, {{u"-boolean"_s, u"yes"_s}, u"1\n"_s},
        {{u"-int"_s, u"42"_s}, u"42\n"_s},   {{u"-float"_s, u"1.5"_s}, u"1.5\n"_s}, {{u"-string"_s, u"Dark"_s}, u"Dark\n"_s},
        {{u"-int"_s, u"9007199254740993"_s}, u"9007199254740993\n"_s}, // above 2^53
        {{u"-int"_s, u"10000000000000000"_s}, u"10000000000000000\n"_s},
        {{u"-int"_s, u"-9223372036854775808"_s}, u"-9223372036854775808\n"_s},
        {{u"-float"_s, u"0.5e1"_s}, u"5\n"_s}, {{u"-string"_s, u"\ufeffDark"_s}, u"\ufeffDark\n"_s},
        {{u"plain"_s}, u"plain\n"_s},
    };
    // Each write replaces the same key, so each read sees only that write's value.
    for (const auto& [value, printed] : writes) {
        EXPECT_EQ(defaults(QStringList{u"write"_s, u"dom"_s, u"key"_s} + value).status, 0) << value.join(u' ').toStdString();
        const Output read = defaults({u"read"_s, u"dom"_s, u"key"_s});
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(read.out, printed);
    }
    // A Boolean that is not recognised and an integer that does not parse both fail with status 1,
    // and the next read shows the value from before them.
    EXPECT_EQ(defaults({u"write"_s, u"dom"_s, u"key"_s, u"-bool"_s, u"maybe"_s}).status, 1);
    EXPECT_EQ(defaults({u"write"_s, u"dom"_s, u"key"_s, u"-int"_s, u"x"_s}).status, 1);
    EXPECT_EQ(defaults({u"read"_s, u"dom"_s, u"key"_s}).out, QStringLiteral("plain\n")); // unchanged by the failures

    // Reading a whole domain prints the braced "key = value;" form.
    EXPECT_EQ(defaults({u"read"_s, u"dom"_s}).out, QStringLiteral("{\n    key = plain;\n}\n"));
    EXPECT_EQ(defaults({u"delete"_s, u"dom"_s, u"key"_s}).status, 0);
    // The second delete fails because the key is already gone.
    EXPECT_EQ(defaults({u"delete"_s, u"dom"_s, u"key"_s}).status, 1);
    EXPECT_EQ(defaults({u"bogus"_s}).status, 1);
    // An unknown verb and an empty argument list both exit with status 1.
    EXPECT_EQ(defaults({}).status, 1);
}

TEST_F(StandInTest, StoreFileIsPrivateAndDamageIsReported)
{
    store.setValue(u"d"_s, u"k"_s, true);
    const QFileInfo file(store.path());
    // Neither group nor others may read or write the store file.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                    QFileDevice::WriteOther),
              QFileDevice::Permissions());
    const QFileInfo folder(file.absolutePath());
    // Neither group nor others may read the store's folder, and others may not enter it.
    EXPECT_EQ(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());

    // Overwrites the store with broken JSON. The store then throws, defaults reports the path, and
    // osascript answers with an execution error instead of a value.
    QFile damaged(store.path());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("{not json");
    damaged.close();
    EXPECT_THROW(store.value(u"d"_s, u"k"_s), Error);
    const Output read = defaults({u"read"_s, u"d"_s, u"k"_s});
    EXPECT_EQ(read.status, 1);
    EXPECT_TRUE(read.err.contains(store.path()));
    const Output script = osascript({u"-e"_s, u"tell application \"System Events\" to tell dock preferences to get autohide"_s});
    EXPECT_EQ(script.status, 1);
    EXPECT_TRUE(script.err.contains(u"execution error"_s));
}

// Every operation reads the store afresh: a FIFO there must fail at once rather than wait for a
// writer, and a device or an oversize file must not fill the stand-in's memory, also behind a link.
TEST_F(StandInTest, StoreReadsNothingButABoundedRegularFile)
{
    // A store at an ordinary path first shows that reads and writes work, so the failures below
    // come from the file kind alone.
    SimulatedPreferencesStore saved{directory.filePath(QStringLiteral("saved.json"))};
    saved.setValue(QStringLiteral("d"), QStringLiteral("k"), true);
    ASSERT_EQ(saved.value(QStringLiteral("d"), QStringLiteral("k")), QJsonValue(true));

    // Each case makes something at the store path. The oversize case pads valid JSON with
    // maximumFileSize characters, so the file is larger than the limit by the JSON around the
    // padding.
    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
        QString reason;
    } cases[] = {
        {"FIFO", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
         QStringLiteral("not a regular file")},
        {"link to the zero device", [](const QString& path) { return QFile::link(QStringLiteral("/dev/zero"), path); },
         QStringLiteral("not a regular file")},
        {"oversize", [](const QString& path) {
             QFile large(path);
             return large.open(QIODevice::WriteOnly)
                 && large.write("{\"d\": {\"k\": true}, \"pad\": \""
                                + QByteArray(SimulatedPreferencesStore::maximumFileSize, 'x') + "\"}") > 0;
         }, QStringLiteral("larger than 1 MiB")},
    };
    // Size and link state are recorded before the reads so the refused write can be shown to leave
    // the path as it was.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const QString path = directory.filePath(QString::fromLatin1(entry.name));
        ASSERT_TRUE(entry.make(path));
        const QFileInfo before(path);
        // A local store on the case's path, shadowing the fixture's store.
        SimulatedPreferencesStore store(path);
        try {
            // A FileError is expected here. Its path and its reason, ending in a full stop, are
            // checked in the catch, and any other exception type fails the test by escaping.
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
}

// A store kept elsewhere and linked in place (dotfiles) is read and written through the link,
// which stays, whatever the chain of links.
TEST_F(StandInTest, AStoreLinkedInPlaceIsReadAndWrittenThroughAndStays)
{
    // The cases cover the link's form and whether the file it leads to exists yet.
    const struct {
        const char* name;
        bool relative;
        bool chain;
        bool targetExists;
    } cases[] = {
        {"an absolute link", false, false, true},
        {"a relative link", true, false, true},
        {"a link to a link", false, true, true},
        {"a link to a file not made yet", false, false, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const QString folder = directory.filePath(QString::fromLatin1(entry.name));
        ASSERT_TRUE(QDir().mkpath(folder + u"/dotfiles"_s));
        const QString kept = folder + u"/dotfiles/preferences.json"_s;
        // Without a target file the link dangles, and the store must treat it as empty.
        if (entry.targetExists) {
            SimulatedPreferencesStore(kept).setValue(u"d"_s, u"k"_s, true);
        }
        // The relative target is resolved from the link's own folder, so
        // "dotfiles/preferences.json" reaches kept.
        QString linkTarget = entry.relative ? u"dotfiles/preferences.json"_s : kept;
        // The chain case goes path → second → kept.
        if (entry.chain) {
            ASSERT_TRUE(QFile::link(kept, folder + u"/dotfiles/second"_s));
            linkTarget = folder + u"/dotfiles/second"_s;
        }
        const QString path = folder + u"/SimulatedPreferences.json"_s;
        ASSERT_TRUE(QFile::link(linkTarget, path));
        SimulatedPreferencesStore store(path);
        // A dangling link reads as no value.
        EXPECT_EQ(store.value(u"d"_s, u"k"_s), entry.targetExists ? std::optional(QJsonValue(true)) : std::nullopt);
        // The write must go through the link into kept, and the link itself must stay a link.
        store.setValue(u"d"_s, u"other"_s, false);
        EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the link was replaced";
        EXPECT_EQ(SimulatedPreferencesStore(kept).value(u"d"_s, u"other"_s), QJsonValue(false));
        EXPECT_EQ(SimulatedPreferencesStore(kept).value(u"d"_s, u"k"_s), entry.targetExists ? std::optional(QJsonValue(true)) : std::nullopt);
    }
}

// A store started for a program changes nothing once that program has ended: every kind of change
// is refused with the reason, leaves the file byte for byte and no temporary file, and lets the
// lock go. While the program runs, each change is made.
TEST_F(StandInTest, AChangeForAProgramThatHasEndedIsRefusedAndLeavesTheFile)
{
    // The forked child pauses forever so its owner can be taken while it runs. It is then killed
    // and reaped, so endedOwner names a process that has ended and is not left a zombie.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) {
        for (;;) {
            ::pause();
        }
    }
    const std::optional<ChangeOwner> endedOwner = ChangeOwner::ofProcess(ended);
    ::kill(ended, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(ended, &status, 0), ended);
    ASSERT_TRUE(endedOwner);
    // The test process itself, which runs for the whole test.
    const std::optional<ChangeOwner> runningOwner = ChangeOwner::ofThisProcess();
    ASSERT_TRUE(runningOwner);

    // Each change starts from domain d = {k: true, j: 1}; after is the domain expected once the
    // change is made.
    const struct {
        const char* name;
        std::function<void(SimulatedPreferencesStore&)> change;
        QJsonObject after;
    } changes[] = {
        {"set", [](SimulatedPreferencesStore& owned) { owned.setValue(u"d"_s, u"k"_s, false); },
         QJsonObject{{u"k"_s, false}, {u"j"_s, 1}}},
        {"set a new key", [](SimulatedPreferencesStore& owned) { owned.setValue(u"d"_s, u"new"_s, u"v"_s); },
         QJsonObject{{u"k"_s, true}, {u"j"_s, 1}, {u"new"_s, u"v"_s}}},
        {"remove a key", [](SimulatedPreferencesStore& owned) { EXPECT_TRUE(owned.removeValue(u"d"_s, u"k"_s)); },
         QJsonObject{{u"j"_s, 1}}},
        {"remove the domain", [](SimulatedPreferencesStore& owned) { EXPECT_TRUE(owned.removeDomain(u"d"_s)); }, QJsonObject{}},
    };
    // Every change is tried first for the ended owner, where it must be refused, and then for the
    // running one, where it must be made.
    for (const bool ownerEnded : {true, false}) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(change.name) + (ownerEnded ? ", owner ended" : ", owner running"));
            // Removing the store gives each case the same two keys. A store that did not exist yet
            // is also accepted.
            ASSERT_TRUE(QFile::remove(store.path()) || !QFile::exists(store.path()));
            store.setValue(u"d"_s, u"k"_s, true);
            store.setValue(u"d"_s, u"j"_s, 1);
            QFile file(store.path());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // The bytes before the change, to compare with the file after a refusal.
            const QByteArray before = file.readAll();
            file.close();
            // A second store on the same file, bound to the owner of the case.
            SimulatedPreferencesStore owned(store.path(), ownerEnded ? endedOwner : runningOwner);
            if (ownerEnded) {
                try {
                    change.change(owned);
                    ADD_FAILURE() << "the change was made";
                } catch (const FileError& error) {
                    EXPECT_TRUE(error.description().contains(u"the program that asked for this change has ended"_s))
                        << error.description().toStdString();
                }
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                EXPECT_EQ(file.readAll(), before);
                file.close();
                // QDir::Hidden is included so that temporary files starting with a dot are also
                // found.
                EXPECT_EQ(QDir(QFileInfo(store.path()).absolutePath()).entryList({u"*.tmp"_s}, QDir::Files | QDir::Hidden), QStringList());
                // The lock is free again: a change of a program still running goes through.
                store.setValue(u"other"_s, u"k"_s, true);
                // Also shows that the lock the refused change took has been released.
                EXPECT_EQ(store.value(u"other"_s, u"k"_s), QJsonValue(true));
            } else {
                change.change(owned);
                EXPECT_EQ(store.domain(u"d"_s), change.after);
            }
        }
    }
}

// Stand-ins run side by side (a custom action beside the demo's restore): a change made by one
// must never be undone by the other's write of what it read before.
TEST_F(StandInTest, ChangesFromTwoProcessesAtOnceAreAllKept)
{
    // With 200 writes per process, the two processes' read-modify-write cycles overlap often
    // enough to show a lost update.
    constexpr int writesEach = 200;
    const QString path = store.path();
    // The seed key, present before either writer, must survive all 400 rounds.
    store.setValue(u"shared"_s, u"seed"_s, true);
    std::vector<pid_t> writers;
    // Each child alternates a unique key "<name>-<i>" and a shared counter "<name>" that it raises
    // to i.
    for (const char* name : {"first", "second"}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, so the parent's atexit handlers and static destructors,
        // gtest's among them, do not run in it.
        if (child == 0) {
            int status = 0;
            try {
                SimulatedPreferencesStore own(path);
                for (int i = 0; i < writesEach; ++i) {
                    own.setValue(u"shared"_s, QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(i), i);
                    own.setValue(u"shared"_s, QLatin1String(name), i);
                }
            } catch (...) {
                // Any exception makes the child exit with status 1, which the parent reports as a
                // failed writer.
                status = 1;
            }
            ::_exit(status);
        }
        writers.push_back(child);
    }
    for (const pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }
    const QJsonObject values = store.domain(u"shared"_s);
    // The last counter written by each writer is writesEach - 1, which is 199.
    EXPECT_EQ(values.value(u"first"_s).toInt(-1), writesEach - 1);
    EXPECT_EQ(values.value(u"second"_s).toInt(-1), writesEach - 1);
    QStringList lost;
    for (const char* name : {"first", "second"}) {
        // Each of the 200 keys per writer must hold its own index. A missing or wrong key means
        // one writer saved over the other's change with what it had read before.
        for (int i = 0; i < writesEach; ++i) {
            const QString key = QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(i);
            if (values.value(key) != QJsonValue(i)) {
                lost.append(key);
            }
        }
    }
    EXPECT_TRUE(lost.isEmpty()) << "lost: " << lost.join(u' ').toStdString();
    EXPECT_TRUE(values.value(u"seed"_s).toBool());
    // The lock beside the store is private too, and a lock that is no regular file refuses changes.
    EXPECT_EQ(QFileInfo(store.lockPath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    // A directory put in place of the lock file makes setValue throw FileError, while value()
    // still reads the unchanged seed.
    ASSERT_TRUE(QFile::remove(store.lockPath()));
    ASSERT_TRUE(QDir().mkpath(store.lockPath()));
    EXPECT_THROW(store.setValue(u"shared"_s, u"seed"_s, false), FileError);
    EXPECT_EQ(store.value(u"shared"_s, u"seed"_s), QJsonValue(true)) << "reads need no lock";
}

TEST_F(StandInTest, OsascriptRunsTheSystemEventsForms)
{
    // The "tell <container> to <verb> <property>" form.
    const QString prefix = QStringLiteral("tell application \"System Events\" to tell ");
    const struct {
        QString container;
        QString property;
        QString domain;
        // The property as it is spelled in AppleScript, and the domain and key the store keeps it
        // under.
        QString key;
    } properties[] = {
        {u"dock preferences"_s, u"autohide"_s, u"com.apple.dock"_s, u"autohide"_s},
        {u"dock preferences"_s, u"autohide menu bar"_s, u"NSGlobalDomain"_s, u"_HIHideMenuBar"_s},
        {u"appearance preferences"_s, u"dark mode"_s, u"NSGlobalDomain"_s, u"AppleInterfaceStyle"_s},
    };
    for (const auto& property : properties) {
        const QString get = prefix + property.container + u" to get "_s + property.property;
        // An unset property reads as false.
        EXPECT_EQ(osascript({u"-e"_s, get}).out, QStringLiteral("false\n")) << property.property.toStdString();
        const Output set = osascript({u"-e"_s, prefix + property.container + u" to set "_s + property.property + u" to true"_s});
        EXPECT_EQ(set.status, 0);
        EXPECT_EQ(set.out, QString());
        EXPECT_EQ(osascript({u"-e"_s, get}).out, QStringLiteral("true\n"));
        // Setting a property to true must leave a key in the store.
        EXPECT_TRUE(store.value(property.domain, property.key).has_value());
        EXPECT_EQ(osascript({u"-e"_s, prefix + property.container + u" to set "_s + property.property + u" to false"_s}).status, 0);
        EXPECT_EQ(osascript({u"-e"_s, get}).out, QStringLiteral("false\n"));
    }
    // After dark mode is set to false, the store holds no value for AppleInterfaceStyle at all.
    EXPECT_EQ(store.value(u"NSGlobalDomain"_s, u"AppleInterfaceStyle"_s), std::nullopt); // light mode removes the key
    // The "<property> of <container>" spelling reaches the same values.
    const QString ofPrefix = QStringLiteral("tell application \"System Events\" to ");
    EXPECT_EQ(osascript({u"-e"_s, ofPrefix + u"set autohide of dock preferences to true"_s}).status, 0);
    EXPECT_EQ(store.value(u"com.apple.dock"_s, u"autohide"_s), std::optional<QJsonValue>(true));
    EXPECT_EQ(osascript({u"-e"_s, ofPrefix + u"get autohide of dock preferences"_s}).out, QStringLiteral("true\n"));
    // autohide belongs to dock preferences, so asking for it of appearance preferences fails.
    EXPECT_EQ(osascript({u"-e"_s, ofPrefix + u"get autohide of appearance preferences"_s}).status, 1);
    // The name of System Events is answered directly.
    EXPECT_EQ(osascript({u"-e"_s, u"tell application \"System Events\" to get name"_s}).out, QStringLiteral("System Events\n"));

    // A value that is no Boolean is answered as it is, never as false.
    const QString getDock = prefix + u"dock preferences to get autohide"_s;
    // 1 and 0 print as true and false, null prints as "missing value", and a string or array is
    // printed as stored.
    const struct {
        QJsonValue stored;
        QString printed;
    } values[] = {{QJsonValue(u"yes"_s), u"yes\n"_s}, {QJsonValue(1), u"true\n"_s}, {QJsonValue(0), u"false\n"_s},
                  {QJsonValue(QJsonValue::Null), u"missing value\n"_s}, {QJsonValue(QJsonArray{1}), u"[1]\n"_s}};
    for (const auto& value : values) {
        store.setValue(u"com.apple.dock"_s, u"autohide"_s, value.stored);
        EXPECT_EQ(osascript({u"-e"_s, getDock}).out, value.printed);
    }
}

TEST_F(StandInTest, OsascriptFailsOnAnythingElse)
{
    // Rejected inputs: a dialog, an unknown property, a property of the wrong container, a
    // non-Boolean set value, a trailing space, the Stage Manager script with an extra line feed, a
    // script file, and no arguments.
    const QList<QStringList> rejected = {
        {u"-e"_s, u"display dialog \"hi\""_s},
        {u"-e"_s, u"tell application \"System Events\" to tell dock preferences to get magnification"_s},
        {u"-e"_s, u"tell application \"System Events\" to tell appearance preferences to get autohide"_s},
        {u"-e"_s, u"tell application \"System Events\" to tell dock preferences to set autohide to maybe"_s},
        {u"-e"_s, u"tell application \"System Events\" to tell dock preferences to get autohide "_s},
        {u"-e"_s, StageManagerAction::makeScript(1) + u"\n"_s},
        {u"script.scpt"_s},
        {},
    };
    for (const QStringList& arguments : rejected) {
        const Output output = osascript(arguments);
        EXPECT_EQ(output.status, 1) << arguments.join(u' ').toStdString();
        EXPECT_FALSE(output.err.isEmpty());
        EXPECT_EQ(output.out, QString());
    }
    // None of them reached defaults, and the store file was never created.
    EXPECT_EQ(defaultsCalls, 0);
    EXPECT_FALSE(QFile::exists(store.path()));
}

TEST_F(StandInTest, OsascriptStageManagerScriptGoesThroughDefaults)
{
    // On an empty store, turning Stage Manager off prints nothing and makes two defaults calls.
    Output off = osascript({u"-e"_s, StageManagerAction::makeScript(0)});
    EXPECT_EQ(off.status, 0);
    EXPECT_EQ(off.out, QString()); // never written: nothing to read back
    EXPECT_EQ(defaultsCalls, 2);   // read, no write, read
    EXPECT_FALSE(store.value(u"com.apple.WindowManager"_s, u"GloballyEnabled"_s).has_value());

    Output on = osascript({u"-e"_s, StageManagerAction::makeScript(1)});
    // Turning it on prints the value read back and stores true.
    EXPECT_EQ(on.out, QStringLiteral("1\n"));
    EXPECT_EQ(store.value(u"com.apple.WindowManager"_s, u"GloballyEnabled"_s), QJsonValue(true));
    // Split over several -e arguments, the lines join with line feeds like osascript's.
    const QStringList lines = StageManagerAction::makeScript(0).split(u'\n');
    QStringList arguments;
    for (const QString& line : lines) {
        arguments << u"-e"_s << line;
    }
    EXPECT_EQ(osascript(arguments).out, QStringLiteral("0\n"));
}

TEST_F(StandInTest, ShortcutsListsAndFindsExecutablesOfItsFolder)
{
    const QString folder = directory.filePath(u"shortcuts"_s);
    QDir().mkpath(folder);
    // Writes a shebang file that is either executable or only readable.
    auto make = [&](const QString& name, bool executable) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(executable ? (QFileDevice::ReadOwner | QFileDevice::ExeOwner) : QFileDevice::ReadOwner);
    };
    make(u"Beta"_s, true);
    make(u"Alpha One"_s, true);
    make(u"notes.txt"_s, false);
    // Names come back sorted, "Alpha One" before "Beta", and the readable-only notes.txt is left
    // out.
    EXPECT_EQ(ShortcutsStandIn::shortcutNames(folder), QStringList({u"Alpha One"_s, u"Beta"_s}));
    EXPECT_EQ(ShortcutsStandIn::executableFor(folder, u"Beta"_s), QDir(folder).filePath(u"Beta"_s));
    // A non-executable, a missing name, an empty name, the dot entries, and a path that leaves and
    // re-enters the folder are all refused.
    for (const char* name : {"notes.txt", "Gamma", "", ".", "..", "../shortcuts/Beta"}) {
        EXPECT_EQ(ShortcutsStandIn::executableFor(folder, QString::fromUtf8(name)), std::nullopt) << name;
    }

    QString executed;
    // Records the program and sets errno to ENOEXEC, as a failed exec would, then returns. That
    // makes run report a failure with status 1.
    auto execute = [&](const QString& program) {
        executed = program;
        errno = ENOEXEC;
    };
    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    EXPECT_EQ(ShortcutsStandIn::run({u"list"_s}, folder, execute, out, err), 0);
    out.flush();
    EXPECT_EQ(outText, QStringLiteral("Alpha One\nBeta\n"));
    EXPECT_EQ(ShortcutsStandIn::run({u"run"_s, u"Beta"_s}, folder, execute, out, err), 1); // exec u"failed"_s
    EXPECT_EQ(executed, QDir(folder).filePath(u"Beta"_s));
    executed.clear();
    // An unknown shortcut fails with status 1 without calling execute, and its name appears on
    // stderr.
    EXPECT_EQ(ShortcutsStandIn::run({u"run"_s, u"Nope"_s}, folder, execute, out, err), 1);
    EXPECT_TRUE(executed.isEmpty());
    err.flush();
    EXPECT_TRUE(errText.contains(u"Nope"_s));
}

// An environment holding only the given variables, with nothing taken from the system environment.
QProcessEnvironment environmentOf(const QMap<QString, QString>& values)
{
    QProcessEnvironment environment;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        environment.insert(it.key(), it.value());
    }
    return environment;
}

// One rule for every program: the XDG folder when it is an absolute path, else its default under
// HOME, else under the password database's home.
TEST(StandInSettingsTest, ThePlacesFollowTheEnvironmentByOneRule)
{
    // The home taken from the password database, used when HOME is missing or relative.
    const QString passwordHome = u"/pw/home"_s;
    const struct {
        const char* name;
        QMap<QString, QString> environment;
        QString preferencesFile;
        QString shortcutsFolder;
    } cases[] = {
        {"nothing set", {}, u"/pw/home/.local/state/Varnulo/SimulatedPreferences.json"_s, u"/pw/home/.local/share/Varnulo/Shortcuts"_s},
        {"only PATH and LANG", {{u"PATH"_s, u"/usr/bin:/bin"_s}, {u"LANG"_s, u"en_US.UTF-8"_s}},
         u"/pw/home/.local/state/Varnulo/SimulatedPreferences.json"_s, u"/pw/home/.local/share/Varnulo/Shortcuts"_s},
        {"HOME other than the password home", {{u"HOME"_s, u"/elsewhere/"_s}},
         u"/elsewhere/.local/state/Varnulo/SimulatedPreferences.json"_s, u"/elsewhere/.local/share/Varnulo/Shortcuts"_s},
        {"XDG folders set", {{u"HOME"_s, u"/elsewhere"_s}, {u"XDG_STATE_HOME"_s, u"/xs"_s}, {u"XDG_DATA_HOME"_s, u"/xd"_s}},
         u"/xs/Varnulo/SimulatedPreferences.json"_s, u"/xd/Varnulo/Shortcuts"_s},
        {"only the state folder set", {{u"XDG_STATE_HOME"_s, u"/xs"_s}},
         u"/xs/Varnulo/SimulatedPreferences.json"_s, u"/pw/home/.local/share/Varnulo/Shortcuts"_s},
        {"relative XDG folders count as unset", {{u"HOME"_s, u"/h"_s}, {u"XDG_STATE_HOME"_s, u"xs"_s}, {u"XDG_DATA_HOME"_s, u""_s}},
         u"/h/.local/state/Varnulo/SimulatedPreferences.json"_s, u"/h/.local/share/Varnulo/Shortcuts"_s},
        {"a relative HOME counts as unset", {{u"HOME"_s, u"h"_s}},
         u"/pw/home/.local/state/Varnulo/SimulatedPreferences.json"_s, u"/pw/home/.local/share/Varnulo/Shortcuts"_s},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const StandInSettings settings = StandInSettings::forEnvironment(environmentOf(entry.environment), passwordHome);
        EXPECT_EQ(settings.preferencesFile, entry.preferencesFile);
        EXPECT_EQ(settings.shortcutsFolder, entry.shortcutsFolder);
        // Without a settings file beside it, a stand-in follows the same rule.
        QTemporaryDir directory;
        EXPECT_EQ(StandInSettings::forDirectory(directory.path(), environmentOf(entry.environment), passwordHome), settings);
    }
    // A path gives its folder, and a bare program name gives the folder of the running test
    // program.
    EXPECT_EQ(StandInSettings::standInDirectory("/some/dir/varnulo-defaults"), QStringLiteral("/some/dir"));
    EXPECT_EQ(StandInSettings::standInDirectory("varnulo-defaults"), QCoreApplication::applicationDirPath());
}

// The settings file beside a stand-in names its places; a place it leaves out follows the rule.
// A file that is there but cannot be used is an error naming it, never another place unseen (a
// link to a settings file is followed: the application may keep it anywhere).
TEST(StandInSettingsTest, ASettingsFileBesideTheStandInNamesThePlacesOrIsAnError)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // byRule is what a missing place falls back to with HOME=/h.
    const QProcessEnvironment environment = environmentOf({{u"HOME"_s, u"/h"_s}});
    const StandInSettings byRule = StandInSettings::forEnvironment(environment, u"/pw"_s);
    // saved.json is the target for the case with a link to a settings file.
    const QString saved = folder.filePath(QStringLiteral("saved.json"));
    QFile savedFile(saved);
    ASSERT_TRUE(savedFile.open(QIODevice::WriteOnly) && savedFile.write(R"({"preferencesFile": "/x/p.json"})") > 0);
    savedFile.close();
    // Returns a maker that writes the exact bytes and reports true only when all of them were
    // written.
    const auto text = [](const QByteArray& bytes) {
        return [bytes](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
    };

    // "/x//p.json" comes back as "/x/p.json". The oversize case is valid JSON padded with
    // maximumSettingsFileSize spaces, so only its size makes it unusable.
    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
        std::optional<StandInSettings> settings; // none: an error naming the file
    } cases[] = {
        {"both places", text(R"({"preferencesFile": "/x/p.json", "shortcutsFolder": "/x/s"})"),
         StandInSettings{u"/x/p.json"_s, u"/x/s"_s}},
        {"only the preferences", text(R"({"preferencesFile": "/x//p.json"})"),
         StandInSettings{u"/x/p.json"_s, byRule.shortcutsFolder}},
        {"no place at all", text("{}"), byRule},
        {"a place that is no text", text(R"({"preferencesFile": "/x/p.json", "shortcutsFolder": 3})"), std::nullopt},
        {"a relative place", text(R"({"preferencesFile": "p.json"})"), std::nullopt},
        {"no JSON object", text("[1]"), std::nullopt},
        {"broken JSON", text("{\"preferencesFile\": "), std::nullopt},
        {"FIFO", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }, std::nullopt},
        {"link to the zero device", [](const QString& path) { return QFile::link(QStringLiteral("/dev/zero"), path); },
         std::nullopt},
        {"oversize", text(R"({"preferencesFile": "/x/p.json"})" + QByteArray(StandInSettings::maximumSettingsFileSize, ' ')),
         std::nullopt},
        {"link to a settings file", [&saved](const QString& path) { return QFile::link(saved, path); },
         StandInSettings{u"/x/p.json"_s, byRule.shortcutsFolder}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each case gets its own folder named after it, so the settings files do not meet.
        const QString directory = folder.filePath(QString::fromLatin1(entry.name));
        ASSERT_TRUE(QDir().mkpath(directory));
        const QString settingsPath = QDir(directory).filePath(QLatin1String(StandInSettings::settingsFileName));
        ASSERT_TRUE(entry.make(settingsPath));
        // A case with expected settings compares them. Any other case must throw an Error whose
        // description names the settings path.
        if (entry.settings) {
            EXPECT_EQ(StandInSettings::forDirectory(directory, environment, u"/pw"_s), *entry.settings);
            continue;
        }
        try {
            StandInSettings::forDirectory(directory, environment, u"/pw"_s);
            ADD_FAILURE() << "an unusable settings file was passed over";
        } catch (const Error& error) {
            EXPECT_TRUE(error.description().contains(settingsPath)) << error.description().toStdString();
        }
    }
}

// The stand-ins' settings file that the application writes may be a link kept elsewhere: a wrong
// one is written through, a right one left alone, and the link stays either way.
TEST(HostToolPathsTest, ALinkedSettingsFileIsWrittenThroughAndStays)
{
    // Either a linked file with the wrong preferences path, or a link that leads to no file.
    const struct {
        const char* name;
        QByteArray before; // none: the link leads to no file yet
    } cases[] = {
        {"a link to a file that says something else", R"({"preferencesFile": "/elsewhere/p.json"})"},
        {"a link to nothing yet", {}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString state = folder.filePath(u"state"_s);
        const QString tools = state + u"/Tools"_s;
        ASSERT_TRUE(QDir().mkpath(tools) && QDir().mkpath(folder.filePath(u"dotfiles"_s)));
        const QString kept = folder.filePath(u"dotfiles/settings.json"_s);
        // With no bytes given, the link is left dangling.
        if (!entry.before.isEmpty()) {
            QFile file(kept);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(entry.before);
        }
        const QString settingsPath = tools + u"/"_s + QLatin1String(StandInSettings::settingsFileName);
        ASSERT_TRUE(QFile::link(kept, settingsPath));
        // The first preparation writes through the link. The second finds the right content and
        // must leave it as it is. After each one, the link must remain a link and the kept file
        // must name SimulatedPreferences.json.
        for (int start = 0; start < 2; ++start) {
            HostToolPaths::inApplicationFolders(state, folder.filePath(u"data"_s), QCoreApplication::applicationDirPath());
            EXPECT_TRUE(QFileInfo(settingsPath).isSymLink()) << "the link was replaced";
            // With an empty environment, the preferences path can only come from the kept file,
            // read through the link.
            EXPECT_EQ(StandInSettings::forDirectory(tools, QProcessEnvironment(), u"/pw"_s).preferencesFile,
                      state + u"/SimulatedPreferences.json"_s);
            QFile file(kept);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll().contains("SimulatedPreferences.json"));
        }
    }
}

TEST(HostToolPathsTest, MacOSTableAndStandInsBesideTheExecutable)
{
    // On macOS the real tools are used from their fixed system paths.
    EXPECT_EQ(HostToolPaths::macOS(), (ToolPaths{.osascript = u"/usr/bin/osascript"_s,
                                                 .defaults = u"/usr/bin/defaults"_s,
                                                 .shortcuts = u"/usr/bin/shortcuts"_s,
                                                 .zsh = u"/bin/zsh"_s}));
    const QString bin = QCoreApplication::applicationDirPath();
    const ToolPaths beside = HostToolPaths::besideExecutable();
    EXPECT_EQ(beside, HostToolPaths::standIns(bin));
    EXPECT_EQ(beside.osascript, bin + u"/varnulo-osascript"_s);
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
    // Prepares Tools under state/Varnulo with its links and settings file, and returns the tool
    // paths found there.
    auto prepare = [&](const QTemporaryDir& root) {
        return HostToolPaths::inApplicationFolders(root.filePath(u"state/Varnulo"_s), root.filePath(u"data/Varnulo"_s), programs);
    };
    const ToolPaths paths = prepare(first);
    EXPECT_EQ(paths, HostToolPaths::standIns(first.filePath(u"state/Varnulo/Tools"_s)));
    // The prepared osascript is a link to the built program.
    EXPECT_EQ(QFileInfo(paths.osascript).symLinkTarget(), programs + u"/varnulo-osascript"_s);
    // Others may not read the Tools folder.
    EXPECT_FALSE(QFile::permissions(first.filePath(u"state/Varnulo/Tools"_s)).testFlag(QFileDevice::ReadOther));
    const StandInSettings settings = StandInSettings::forDirectory(first.filePath(u"state/Varnulo/Tools"_s), {});
    EXPECT_EQ(settings.preferencesFile, first.filePath(u"state/Varnulo/SimulatedPreferences.json"_s));
    EXPECT_EQ(settings.shortcutsFolder, first.filePath(u"data/Varnulo/Shortcuts"_s));
    // Preparing again (the next launch) keeps working.
    EXPECT_EQ(prepare(first), paths);
    const ToolPaths other = prepare(second);

    // Only PATH and LANG are passed, so the programs see no HOME or XDG variable and must rely on
    // their settings file. Each run is bounded by 20 seconds.
    auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment;
        environment.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
        environment.insert(u"LANG"_s, u"en_US.UTF-8"_s);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        process.waitForFinished(20000);
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    // Opposite values written in the two folders read back separately, and each folder gets its
    // own store file.
    run(paths.defaults, {u"write"_s, u"com.apple.dock"_s, u"autohide"_s, u"-bool"_s, u"true"_s});
    run(other.defaults, {u"write"_s, u"com.apple.dock"_s, u"autohide"_s, u"-bool"_s, u"false"_s});
    EXPECT_EQ(run(paths.defaults, {u"read"_s, u"com.apple.dock"_s, u"autohide"_s}), QStringLiteral("1\n"));
    EXPECT_EQ(run(other.defaults, {u"read"_s, u"com.apple.dock"_s, u"autohide"_s}), QStringLiteral("0\n"));
    EXPECT_TRUE(QFile::exists(first.filePath(u"state/Varnulo/SimulatedPreferences.json"_s)));
    EXPECT_TRUE(QFile::exists(second.filePath(u"state/Varnulo/SimulatedPreferences.json"_s)));

    // A folder that cannot be made is reported.
    EXPECT_THROW(HostToolPaths::inApplicationFolders(QStringLiteral("/proc/varnulo-none"), first.filePath(u"data"_s), programs), Error);
}

TEST(UserHomeFolderTest, ExpandsLeadingTildeOnly)
{
    const QString home = QDir::homePath();
    // ~ and ~/ expand to this user's home and ~root to that user's home. An unknown user and a
    // tilde that is not at the start are left as they are.
    EXPECT_EQ(UserHomeFolder::expandTilde(u"~"_s), home);
    EXPECT_EQ(UserHomeFolder::expandTilde(u"~/a/b"_s), home + u"/a/b"_s);
    EXPECT_EQ(UserHomeFolder::expandTilde(u"~root"_s), QStringLiteral("/root"));
    EXPECT_EQ(UserHomeFolder::expandTilde(u"~nobody-varnulo-x/a"_s), QStringLiteral("~nobody-varnulo-x/a"));
    EXPECT_EQ(UserHomeFolder::expandTilde(u"a/~"_s), QStringLiteral("a/~"));
    EXPECT_EQ(UserHomeFolder::ofUser(u"root"_s), QStringLiteral("/root"));
}

// The real programs, started with no HOME or XDG variables at all, find their store through
// the settings file beside them.
TEST(StandInProgramsTest, RunWithoutHomeAgainstTheSandboxStore)
{
    // Real processes need the sandbox's links and settings file, which the in-process fixture does
    // not make.
    test::StandInSandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment;
        // No HOME or XDG variable is passed, only PATH and LANG.
        environment.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
        environment.insert(u"LANG"_s, u"en_US.UTF-8"_s);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        process.waitForFinished(20000);
        return std::make_tuple(process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                               QString::fromUtf8(process.readAllStandardError()));
    };
    const ToolPaths paths = sandbox.paths();
    // A set made by osascript must be visible to a separate defaults run, as 1.
    auto [status, out, err] = run(paths.osascript, {u"-e"_s, u"tell application \"System Events\" to tell dock preferences to set autohide to true"_s});
    EXPECT_EQ(status, 0) << err.toStdString();
    std::tie(status, out, err) = run(paths.defaults, {u"read"_s, u"com.apple.dock"_s, u"autohide"_s});
    EXPECT_EQ(status, 0) << err.toStdString();
    EXPECT_EQ(out, QStringLiteral("1\n"));
    EXPECT_TRUE(QFile::exists(sandbox.preferencesFile()));

    // The shortcut's stdout and its exit status 4 must pass through the run unchanged.
    sandbox.addShortcut(u"Echo"_s, "#!/bin/sh\necho shortcut ran\nexit 4\n");
    std::tie(status, out, err) = run(paths.shortcuts, {u"list"_s});
    EXPECT_EQ(out, QStringLiteral("Echo\n"));
    std::tie(status, out, err) = run(paths.shortcuts, {u"run"_s, u"Echo"_s});
    EXPECT_EQ(status, 4);
    EXPECT_EQ(out, QStringLiteral("shortcut ran\n"));
}

} // namespace
} // namespace varnulo

namespace varnulo {
namespace {

// Every stand-in that writes takes its owner from the environment, as a tied run hands it down: a
// write for an owner that has ended never lands, whichever program makes it; without an owner, or
// with one that names no program this way, and for an owner still running, it does.
TEST(StandInProgramsTest, AWriteLandsOnlyWhileTheProgramItIsForRuns)
{
    // A child that pauses is forked, its owner is taken, and it is killed and reaped, so
    // endedOwner names a process that has ended.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) {
        for (;;) {
            ::pause();
        }
    }
    const std::optional<ChangeOwner> endedOwner = ChangeOwner::ofProcess(ended);
    ::kill(ended, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(ended, &status, 0), ended);
    ASSERT_TRUE(endedOwner);
    const std::optional<ChangeOwner> self = ChangeOwner::ofThisProcess();
    ASSERT_TRUE(self);

    const struct {
        const char* name;
        const char* program;
        QStringList arguments;
    } programs[] = {
        {"defaults write", defaultsStandInName, {u"write"_s, u"com.apple.WindowManager"_s, u"GloballyEnabled"_s, u"-bool"_s, u"true"_s}},
        {"System Events set", osascriptStandInName,
         {u"-e"_s, u"tell application \"System Events\" to tell dock preferences to set autohide to true"_s}},
        // osascript and the defaults write of its script, which inherits the owner.
        {"Stage Manager script", osascriptStandInName, {u"-e"_s, StageManagerAction::makeScript(1)}},
    };
    // Only an owner that has ended stops the write. A value that is not an owner text is ignored.
    const struct {
        const char* name;
        std::optional<QByteArray> owner;
        bool writeLands;
    } owners[] = {
        {"no owner", std::nullopt, true},
        {"an owner still running", self->text(), true},
        {"an owner that has ended", endedOwner->text(), false},
        {"a value this program never writes", QByteArray("the application"), true},
    };
    for (const auto& tested : programs) {
        for (const auto& owner : owners) {
            SCOPED_TRACE(std::string(tested.name) + " / " + owner.name);
            test::StandInSandbox sandbox;
            ASSERT_TRUE(sandbox.isValid());
            QProcess process;
            // Starts from the system environment without any inherited owner, then sets the owner
            // of the case.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove(QLatin1String(ChangeOwner::environmentName));
            if (owner.owner) {
                environment.insert(QLatin1String(ChangeOwner::environmentName), QString::fromLatin1(*owner.owner));
            }
            process.setProcessEnvironment(environment);
            // Each case has a fresh sandbox, so an existing store file can only come from this
            // run's write.
            process.start(QDir(sandbox.directory()).filePath(QLatin1String(tested.program)), tested.arguments);
            ASSERT_TRUE(process.waitForFinished(60000));
            const QString errors = QString::fromUtf8(process.readAllStandardError());
            // Exit status 0 and the existence of the store file must both match whether the write
            // should land.
            EXPECT_EQ(process.exitCode() == 0, owner.writeLands) << errors.toStdString();
            EXPECT_EQ(QFile::exists(sandbox.preferencesFile()), owner.writeLands) << errors.toStdString();
            if (!owner.writeLands && tested.program == std::string_view(defaultsStandInName)) {
                EXPECT_TRUE(errors.contains(u"the program that asked for this change has ended"_s)) << errors.toStdString();
            }
        }
    }
}

// A stand-in ends with the program that started it the way the application and the probe do (in
// a process group of its own): a kill -9 of theirs (which lets their lock go) leaves no write
// still to come, also not the defaults run of the osascript stand-in's script. One a script
// starts in the background (in the script's own group) or in a session of its own runs on after
// the script, as the system's tools do. Each write waits for the store's lock, held by the test,
// while its parent is killed; then the lock is let go.
TEST(StandInProgramsTest, AWriteOutlivesItsParentOnlyWhereAScriptLetItGo)
{
    const struct {
        const char* name;
        const char* program;
        QStringList arguments;
        // The stand-ins under way once the write waits for the lock.
        qsizetype running;
    } programs[] = {
        {"defaults write", defaultsStandInName, {u"write"_s, u"com.apple.dock"_s, u"autohide"_s, u"-bool"_s, u"true"_s}, 1},
        {"System Events set", osascriptStandInName,
         {u"-e"_s, u"tell application \"System Events\" to tell dock preferences to set autohide to true"_s}, 1},
        // osascript and the defaults write of its script.
        {"Stage Manager script", osascriptStandInName, {u"-e"_s, StageManagerAction::makeScript(1)}, 2},
    };
    // How the killed parent started the stand-in ("$@" is the stand-in and its arguments).
    const struct {
        const char* name;
        QString program;
        QStringList arguments;
        bool writeLands;
    } parents[] = {
        // As the application's runner and the probe's do: a group of its own, same session.
        {"a program that gives it a process group of its own", u"perl"_s,
         {u"-e"_s, u"my $p = fork // die; if (!$p) { setpgrp(0, 0); exec @ARGV or exit 127 } waitpid($p, 0)"_s}, false},
        {"a script that runs it in the background", u"/bin/sh"_s, {u"-c"_s, u"\"$@\" & wait"_s, u"sh"_s}, true},
        {"a script that runs it with setsid", u"/bin/sh"_s, {u"-c"_s, u"setsid \"$@\" & wait"_s, u"sh"_s}, true},
    };
    for (const auto& parentCase : parents) {
        for (const auto& tested : programs) {
            SCOPED_TRACE(std::string(parentCase.name) + " / " + tested.name);
            test::StandInSandbox sandbox;
            ASSERT_TRUE(sandbox.isValid());
            QDir().mkpath(QFileInfo(sandbox.preferencesFile()).absolutePath());
            const QByteArray lockPath = QFile::encodeName(sandbox.preferencesFile() + u".lock"_s);
            const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(lock, 0);
            ASSERT_EQ(::flock(lock, LOCK_EX), 0);

            QProcess parent;
            parent.start(parentCase.program, parentCase.arguments + QStringList{QDir(sandbox.directory()).filePath(QLatin1String(tested.program))}
                                                 + tested.arguments);
            ASSERT_TRUE(parent.waitForStarted(10000));
            const qint64 parentID = parent.processId();
            // Every stand-in the parent started, down the tree (setsid may stand between).
            const auto descendants = [parentID] {
                QList<qint64> found{parentID};
                const QList<ProcessTable::Entry> processes = ProcessTable::runningProcesses();
                for (qsizetype index = 0; index < found.size(); ++index) {
                    for (const ProcessTable::Entry& process : processes) {
                        if (process.parentProcessID == found.at(index) && !found.contains(process.processID)) {
                            found.append(process.processID);
                        }
                    }
                }
                found.removeFirst();
                return found;
            };
            // The write is under way: it waits for the lock (the script's defaults run, too).
            ASSERT_TRUE(test::waitUntil([&] { return descendants().size() >= tested.running; }, 20s));
            // A further half second for the found processes to reach the lock before the snapshot
            // and the kill.
            test::spinFor(500ms);
            // Taken before the kill, because once the parent dies its children get a new parent
            // and the walk from parentID would no longer find them.
            const QList<qint64> started = descendants();
            ::kill(static_cast<pid_t>(parentID), SIGKILL);
            parent.waitForFinished(10000);
            const auto allEnded = [&] {
                return std::none_of(started.cbegin(), started.cend(), [](qint64 pid) { return test::processRunning(pid); });
            };
            if (!parentCase.writeLands) {
                EXPECT_TRUE(test::waitUntil(allEnded, 10s)) << "a stand-in outlived the program that started it";
            } else {
                // Time for a stand-in that wrongly went with its parent to be gone.
                test::spinFor(1000ms);
            }
            ::close(lock);
            EXPECT_TRUE(test::waitUntil(allEnded, 20s)) << "a stand-in did not end";
            // Where nothing should land, one more second lets a late write show up before the
            // store file is checked.
            test::spinFor(parentCase.writeLands ? 0ms : 1000ms);
            EXPECT_EQ(QFile(sandbox.preferencesFile()).exists(), parentCase.writeLands)
                << (parentCase.writeLands ? "the write of a stand-in the script let go was lost"
                                          : "the write landed after its program was gone");
            for (const qint64 pid : started) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        }
    }
}

} // namespace
} // namespace varnulo
