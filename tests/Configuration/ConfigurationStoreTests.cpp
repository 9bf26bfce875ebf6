/*
 * Exercises ConfigurationStore against a real temporary folder. Each test lays out bytes, links,
 * FIFOs or folders at a primary and a backup path. It then drives the store's asynchronous load,
 * save, update, import, preview or export tasks to completion and checks the bytes, permission
 * bits and folder listings left on disk. The fixture builds the store lazily and can drop it to
 * act as a restart. A subclass intercepts every rename so set-aside moves can be refused or raced.
 * takeSetAsideFiles hands its list over once, so the tests call it a second time and expect it to
 * come back empty.
 */
#include "Configuration/ConfigurationStore.h"
#include "Configuration/ConfigurationStoreError.h"
#include "ConfigurationFixtures.h"
#include "Support/DecodingError.h"
#include "Support/Error.h"
#include "Support/FileError.h"

#include <QProcessEnvironment>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>
#include <functional>
#include <chrono>
#include <thread>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace varnulo;
using namespace varnulo::test;

namespace {

// The exact text expected for an empty configuration, compared byte for byte: four-space
// indentation, desktops before schemaVersion, and a trailing newline. Any change to the encoder's
// layout shows first in the first-use and export tests.
const QByteArray emptyDocumentText = "{\n    \"desktops\": [\n    ],\n    \"schemaVersion\": 1\n}\n";

// Reports a non-fatal failure instead of asserting, because gtest's fatal ASSERT macros only
// compile in functions returning void; the empty result then also fails the caller's comparison.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll();
}

// Creates missing parent folders first, so tests can place files in the store's folder before any
// store exists. A failing ASSERT here returns only from this helper, not from the calling test.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

// Masks with 07777 to keep only the permission bits (including setuid, setgid and sticky) and drop
// the file-type bits, so a folder compares equal to 0700 and a file to 0600. If stat fails, the
// zeroed struct yields 0 and the EXPECT names the path.
mode_t permissions(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// Builds count desktops named "Desktop 1", "Desktop 2" and so on, each with one custom action;
// count 0 gives a default AppConfiguration.
AppConfiguration configurationWithDesktops(int count)
{
    AppConfiguration configuration;
    for (int i = 0; i < count; ++i) {
        DesktopConfiguration desktop = makeDesktop(QStringLiteral("Desktop %1").arg(i + 1));
        desktop.customActions.append(makeAction());
        configuration.desktops.append(desktop);
    }
    return configuration;
}

// Compact text with members in an order the store never writes, so a rewrite is visible.
QByteArray compactDocument(const AppConfiguration& configuration)
{
    // Strips every newline and every run of four spaces from the store's own encoding. A file that
    // still holds this compact form was never rewritten, and one in the indented layout was.
    return ConfigurationStore::encodeConfiguration(configuration).replace("\n", "").replace("    ", "");
}

// A store whose renames can be made to fail, as on a read-only folder.
class TestableStore : public ConfigurationStore {
public:
    using ConfigurationStore::ConfigurationStore;
    // Zero lets the rename through to the base class; any other value, such as EACCES, is returned
    // as the rename's result and the file stays where it is.
    int renameError = 0;
    // Counts every call, including those refused through renameError.
    int renameCalls = 0;
    // Runs just before each rename with the name the file is about to get, as another program
    // could take it then.
    std::function<void(const QString& to)> beforeRename;

protected:
    // Calls the hook before deciding the outcome, so a test can take the target name even when the
    // rename itself is then refused.
    int renameFile(const QString& from, const QString& to) override
    {
        ++renameCalls;
        if (beforeRename) {
            beforeRename(to);
        }
        return renameError != 0 ? renameError : ConfigurationStore::renameFile(from, to);
    }
};

// Places the store two folder levels below the temporary root (data/Varnulo), so a test can check
// the permissions of both folders the store has to create.
class ConfigurationStoreTest : public ::testing::Test {
protected:
    // Without a valid temporary directory every path below would point outside the test's own
    // folder, so the test stops here.
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    // Building the store on first use lets a test prepare files first. After restartStore the next
    // call makes a new store object with none of the previous one's state, as at a new launch.
    TestableStore& store()
    {
        if (!m_store) {
            m_store = std::make_unique<TestableStore>(primary, backup);
        }
        return *m_store;
    }
    void restartStore() { m_store.reset(); }

    // Waits on the store's load task; an exception thrown by the task reaches the test, as the
    // EXPECT_THROW checks elsewhere rely on.
    AppConfiguration load() { return awaitTask(store().loadConfiguration()); }

    QStringList folderEntries() const
    {
        // Includes hidden entries and sorts by name, so leftover ".*.tmp" files and set-aside
        // copies show, and lists compare independently of directory order.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir root;
    // Members are initialised in declaration order, so root already exists when folder reads its
    // path; moving root below these lines would build the paths from an unconstructed object.
    QString folder = root.path() + QStringLiteral("/data/Varnulo");
    QString primary = folder + QStringLiteral("/configuration.json");
    QString backup = folder + QStringLiteral("/configuration.backup.json");

private:
    std::unique_ptr<TestableStore> m_store;
};

} // namespace

// With no files at all, the first load returns the default configuration. It creates both folders
// as 0700 and both files as 0600 holding the empty document, and leaves exactly those two files
// with no temporary file beside them.
TEST_F(ConfigurationStoreTest, FirstUseCreatesPrivateFolderAndBothFiles)
{
    EXPECT_EQ(load(), AppConfiguration());

    EXPECT_EQ(permissions(folder), 0700u);
    EXPECT_EQ(permissions(QFileInfo(folder).path()), 0700u);
    for (const QString& path : {primary, backup}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(readFile(path), emptyDocumentText);
        EXPECT_EQ(permissions(path), 0600u);
    }
    EXPECT_EQ(folderEntries(), (QStringList{QStringLiteral("configuration.backup.json"), QStringLiteral("configuration.json")}));
}

// Export on a fresh store, with no explicit load first, still yields the pretty-printed empty
// document.
TEST_F(ConfigurationStoreTest, ExportAfterFirstUseIsThePrettyPrintedEmptyDocument)
{
    EXPECT_EQ(awaitTask(store().exportConfiguration()), emptyDocumentText);
}

// The backup is deliberately broken. A usable primary is returned without the backup being checked
// or repaired, and neither file's bytes change, not even the primary's compact layout.
TEST_F(ConfigurationStoreTest, UsablePrimaryIsReturnedWithoutWriting)
{
    const AppConfiguration stored = configurationWithDesktops(2);
    writeFile(primary, compactDocument(stored));
    writeFile(backup, "{");

    EXPECT_EQ(load(), stored);
    EXPECT_EQ(readFile(primary), compactDocument(stored));
    EXPECT_EQ(readFile(backup), "{");
}

// One state of the primary before a first load; reason is a substring that the reported set-aside
// reason must contain.
struct RestoreCase {
    const char* name;
    std::optional<QByteArray> primary; // none: no file
    const char* reason = ""; // part of the reported reason
    friend void PrintTo(const RestoreCase& value, std::ostream* out) { *out << value.name; }
};

class BackupRestore : public ConfigurationStoreTest, public ::testing::WithParamInterface<RestoreCase> {};

// The backup is written in compact form, so the test can see that the restore rewrites both files
// in the store's own layout.
TEST_P(BackupRestore, UsableBackupReplacesAnUnusablePrimary)
{
    const AppConfiguration saved = configurationWithDesktops(2);
    if (GetParam().primary) {
        writeFile(primary, *GetParam().primary);
    }
    writeFile(backup, compactDocument(saved));

    EXPECT_EQ(load(), saved);
    const QByteArray storeLayout = ConfigurationStore::encodeConfiguration(saved);
    EXPECT_EQ(readFile(primary), storeLayout);
    EXPECT_EQ(readFile(backup), storeLayout);
    EXPECT_EQ(permissions(primary), 0600u);

    // An unusable primary is kept under another name, with the reason, before it is replaced.
    const QList<ConfigurationStore::SetAsideFile> setAside = store().takeSetAsideFiles();
    // With no primary file there is nothing to keep, so nothing is reported.
    if (!GetParam().primary) {
        EXPECT_TRUE(setAside.isEmpty());
        return;
    }
    ASSERT_EQ(setAside.size(), 1);
    EXPECT_EQ(setAside[0].originalPath, primary);
    // The copy lies beside the original, named after it with ".unreadable-" and a suffix.
    EXPECT_TRUE(setAside[0].setAsidePath.startsWith(primary + QStringLiteral(".unreadable-")));
    EXPECT_EQ(readFile(setAside[0].setAsidePath), *GetParam().primary);
    EXPECT_TRUE(setAside[0].reason.contains(QLatin1String(GetParam().reason))) << setAside[0].reason.toStdString();
    // A second take returns nothing: the list is handed over only once.
    EXPECT_TRUE(store().takeSetAsideFiles().isEmpty());
}

// Cases: truncated JSON; an unsupported schema version; a desktop that decodes but has
// lastSeenGlobalOrder 0, which validation refuses; an action without an id, whose reason names its
// JSON path; and no primary file at all. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    ConfigurationStore, BackupRestore,
    ::testing::Values(RestoreCase{"truncated", QByteArray("{"), "correct format"},
                      RestoreCase{"schema2", QByteArray(R"({"schemaVersion": 2, "desktops": []})"), "2"},
                      RestoreCase{"invalid", QByteArray(R"({"schemaVersion": 1, "desktops": [)"
                                                        R"({"id": {"rawValue": "00000000-0000-4000-8000-000000000001"},)"
                                                        R"("availability": "live", "name": "", "mode": "doNothing",)"
                                                        R"("builtInActions": {"dockVisibility": "doNothing", "menuBarVisibility": "doNothing",)"
                                                        R"("stageManager": "doNothing", "darkMode": "doNothing", "focus": "doNothing"},)"
                                                        R"("customActions": [], "lastSeenGlobalOrder": 0}]})"),
                                  "lastSeenGlobalOrder"},
                      RestoreCase{"actionWithoutId", QByteArray(R"({"schemaVersion": 1, "desktops": [)"
                                                        R"({"id": {"rawValue": "00000000-0000-4000-8000-000000000001"},)"
                                                        R"("availability": "live", "name": "", "mode": "doNothing",)"
                                                        R"("builtInActions": {"dockVisibility": "doNothing", "menuBarVisibility": "doNothing",)"
                                                        R"("stageManager": "doNothing", "darkMode": "doNothing", "focus": "doNothing"},)"
                                                        R"("customActions": [{"name": "n"}]}]})"),
                                  "desktops[0].customActions[0].id"},
                      RestoreCase{"missing", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// States of both files before a first load, where neither holds a usable document.
struct UnusableCase {
    const char* name;
    std::optional<QByteArray> primary; // none: no file
    std::optional<QByteArray> backup;
    friend void PrintTo(const UnusableCase& value, std::ostream* out) { *out << value.name; }
};

class BothUnusable : public ConfigurationStoreTest, public ::testing::WithParamInterface<UnusableCase> {
protected:
    // Writes only the files the case has, leaving the others absent.
    void writeCase()
    {
        if (GetParam().primary) {
            writeFile(primary, *GetParam().primary);
        }
        if (GetParam().backup) {
            writeFile(backup, *GetParam().backup);
        }
    }

    // Files that existed, each expected to be kept under a name of its own.
    QList<std::pair<QString, QByteArray>> existingFiles() const
    {
        // Primary first, then backup. The test compares this list index by index with the
        // set-aside list, so it expects the store to report the primary before the backup.
        QList<std::pair<QString, QByteArray>> files;
        if (GetParam().primary) {
            files.append({primary, *GetParam().primary});
        }
        if (GetParam().backup) {
            files.append({backup, *GetParam().backup});
        }
        return files;
    }
};

// Every file that existed is moved under a new name with its bytes intact, a reason is given for
// each, the original paths are empty afterwards, and the load itself answers with the default
// configuration.
TEST_P(BothUnusable, FilesAreSetAsideAndReportedBeforeAnythingOverwritesThem)
{
    writeCase();

    EXPECT_EQ(load(), AppConfiguration());

    QStringList setAside;
    for (const ConfigurationStore::SetAsideFile& file : store().takeSetAsideFiles()) {
        EXPECT_FALSE(file.reason.isEmpty());
        setAside.append(file.setAsidePath);
    }
    const auto existing = existingFiles();
    ASSERT_EQ(setAside.size(), existing.size());
    for (qsizetype i = 0; i < setAside.size(); ++i) {
        const auto& [originalPath, contents] = existing.at(i);
        EXPECT_TRUE(setAside.at(i).startsWith(originalPath + QStringLiteral(".unreadable-"))) << setAside.at(i).toStdString();
        EXPECT_EQ(readFile(setAside.at(i)), contents);
        EXPECT_FALSE(QFileInfo::exists(originalPath));
    }
    EXPECT_TRUE(store().takeSetAsideFiles().isEmpty());

    // The save that follows at launch writes fresh files and leaves the kept ones alone.
    const AppConfiguration next = configurationWithDesktops(1);
    awaitTask(store().saveConfiguration(next));
    EXPECT_EQ(readFile(primary), ConfigurationStore::encodeConfiguration(next));
    for (const QString& path : setAside) {
        EXPECT_TRUE(QFileInfo::exists(path));
    }
    // The following save finds nothing left to set aside, so it reports nothing.
    EXPECT_TRUE(store().takeSetAsideFiles().isEmpty());
}

// With every rename refused the files cannot be moved aside. The store then sets nothing aside and
// writes nothing; it answers loads with the default configuration, and every save or update fails
// with FileError.
TEST_P(BothUnusable, FilesThatCannotBeSetAsideAreNeverOverwritten)
{
    writeCase();
    // EACCES stands for a folder whose entries cannot be renamed.
    store().renameError = EACCES;

    EXPECT_EQ(load(), AppConfiguration());
    EXPECT_TRUE(store().takeSetAsideFiles().isEmpty());
    for (const auto& [path, contents] : existingFiles()) {
        EXPECT_EQ(readFile(path), contents);
    }

    const AppConfiguration next = configurationWithDesktops(1);
    EXPECT_THROW(awaitTask(store().saveConfiguration(next)), FileError);
    EXPECT_THROW(awaitTask(store().updateConfiguration([](AppConfiguration&) {})), FileError);
    for (const auto& [path, contents] : existingFiles()) {
        EXPECT_EQ(readFile(path), contents);
    }
    // The refused writes changed neither the cache nor the files.
    EXPECT_EQ(load(), AppConfiguration());

    // Once the files can be moved, the next save keeps them and then writes.
    store().renameError = 0;
    // Once renames work, the save moves each unusable file aside itself, one entry per file that
    // existed, before it writes the new ones.
    awaitTask(store().saveConfiguration(next));
    EXPECT_EQ(store().takeSetAsideFiles().size(), existingFiles().size());
    EXPECT_EQ(readFile(backup), ConfigurationStore::encodeConfiguration(next));
}

// Cases: a corrupt primary with a schema-2 backup, a corrupt primary with no backup, and no
// primary with a zero-byte backup, which also counts as unusable.
INSTANTIATE_TEST_SUITE_P(
    ConfigurationStore, BothUnusable,
    ::testing::Values(UnusableCase{"corruptAndSchema2", QByteArray("{"), QByteArray(R"({"schemaVersion": 2, "desktops": []})")},
                      UnusableCase{"corruptWithoutBackup", QByteArray("not json"), std::nullopt},
                      UnusableCase{"noPrimaryCorruptBackup", std::nullopt, QByteArray("")}),
    [](const auto& info) { return std::string(info.param.name); });

// Kinds of primary that are not an ordinary readable document: a FIFO, whose open for reading
// blocks until a writer appears; a link to /dev/zero, which never ends; and a file above the size
// limit.
enum class HostileFile { fifo, symlinkToDevZero, oversized };

struct HostileCase {
    const char* name;
    HostileFile kind;
    const char* reason;
    friend void PrintTo(const HostileCase& value, std::ostream* out) { *out << value.name; }
};

class HostilePrimary : public ConfigurationStoreTest, public ::testing::WithParamInterface<HostileCase> {};

// Each of these primaries must be set aside with its own reason and replaced from the backup. A 1
// ms ticker counts event-loop turns while the load is awaited, so a positive count shows the main
// loop kept running timers meanwhile.
TEST_P(HostilePrimary, CountsAsUnusableSoTheBackupIsUsed)
{
    const AppConfiguration saved = configurationWithDesktops(1);
    QDir().mkpath(folder);
    const QByteArray primaryName = QFile::encodeName(primary);
    switch (GetParam().kind) {
    case HostileFile::fifo:
        ASSERT_EQ(::mkfifo(primaryName.constData(), 0600), 0);
        break;
    case HostileFile::symlinkToDevZero:
        ASSERT_EQ(::symlink("/dev/zero", primaryName.constData()), 0);
        break;
    case HostileFile::oversized:
        // A valid document padded past the limit: only the size makes it unusable.
        writeFile(primary, compactDocument(saved) + QByteArray(ConfigurationStore::maximumFileSize, ' '));
        break;
    }
    writeFile(backup, compactDocument(saved));

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);
    EXPECT_EQ(load(), saved);
    EXPECT_GT(ticks, 0);

    const QList<ConfigurationStore::SetAsideFile> setAside = store().takeSetAsideFiles();
    ASSERT_EQ(setAside.size(), 1);
    // The links are followed before the check: the FIFO and the link to /dev/zero both report "not
    // a regular file", and the oversized file reports a reason containing "16 MiB".
    EXPECT_TRUE(setAside[0].reason.contains(QLatin1String(GetParam().reason))) << setAside[0].reason.toStdString();
    // The primary path now holds a regular file in the store's layout, restored from the backup.
    EXPECT_EQ(readFile(primary), ConfigurationStore::encodeConfiguration(saved));
}

INSTANTIATE_TEST_SUITE_P(ConfigurationStore, HostilePrimary,
                         ::testing::Values(HostileCase{"fifo", HostileFile::fifo, "not a regular file"},
                                           HostileCase{"symlinkToDevZero", HostileFile::symlinkToDevZero, "not a regular file"},
                                           HostileCase{"oversized", HostileFile::oversized, "16 MiB"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The update only finishes once the flag is set. The flag is set only by a main-thread timer, so
// the transform must run while the main loop keeps turning.
TEST_F(ConfigurationStoreTest, EventLoopKeepsTurningWhileAnOperationRuns)
{
    // Only the main thread's timer can release the transform: a store that worked on the main
    // thread would spin until the hang guard.
    std::atomic<bool> released{false};
    QTimer::singleShot(20, [&] { released = true; });
    auto transform = [&](AppConfiguration& configuration) {
        // After ten seconds the wait ends anyway, so a store that blocks the main thread fails the
        // released check instead of hanging the suite.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!released && std::chrono::steady_clock::now() < guard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        configuration = configurationWithDesktops(1);
    };
    EXPECT_EQ(awaitTask(store().updateConfiguration(transform)).desktops.size(), 1);
    EXPECT_TRUE(released);
}

// Only hidden files named like the store's temporaries, "." plus a configuration file name plus a
// UUID plus ".tmp", are removed on the first load. A non-UUID middle part or another base name is
// left alone.
TEST_F(ConfigurationStoreTest, FirstLoadRemovesStaleTemporaryFilesOnly)
{
    const AppConfiguration stored = configurationWithDesktops(1);
    writeFile(primary, compactDocument(stored));
    writeFile(backup, compactDocument(stored));
    const QString uuid = QStringLiteral("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0");
    writeFile(folder + QStringLiteral("/.configuration.json.") + uuid + QStringLiteral(".tmp"), "partial");
    writeFile(folder + QStringLiteral("/.configuration.backup.json.") + uuid + QStringLiteral(".tmp"), "partial");
    // "notes" is not a UUID, so this file must survive.
    writeFile(folder + QStringLiteral("/.configuration.json.notes.tmp"), "mine");
    // The UUID matches but the base name belongs to neither configuration file, so it must
    // survive.
    writeFile(folder + QStringLiteral("/.other.json.") + uuid + QStringLiteral(".tmp"), "mine");

    EXPECT_EQ(load(), stored);
    EXPECT_EQ(folderEntries(), (QStringList{QStringLiteral(".configuration.json.notes.tmp"),
                                            QStringLiteral(".other.json.") + uuid + QStringLiteral(".tmp"),
                                            QStringLiteral("configuration.backup.json"), QStringLiteral("configuration.json")}));
}

// Each round uses a new store and a differently broken primary, so every set-aside name must be
// new: three distinct copies holding all three contents. The broken backups are set aside too, but
// the pattern below matches only the primary's copies.
TEST_F(ConfigurationStoreTest, SetAsideNamesNeverReplaceEarlierOnes)
{
    for (int round = 0; round < 3; ++round) {
        writeFile(primary, QByteArray("broken ") + QByteArray::number(round));
        writeFile(backup, "{");
        restartStore();
        load();
    }
    const QStringList kept = QDir(folder).entryList({QStringLiteral("configuration.json.unreadable-*")}, QDir::Files);
    EXPECT_EQ(kept.size(), 3);
    QStringList contents;
    for (const QString& name : kept) {
        contents.append(QString::fromUtf8(readFile(folder + QLatin1Char('/') + name)));
    }
    // Sorted before comparing, because the set-aside names need not sort in the order the rounds
    // ran.
    contents.sort();
    EXPECT_EQ(contents, (QStringList{QStringLiteral("broken 0"), QStringLiteral("broken 1"), QStringLiteral("broken 2")}));
}

// Whatever takes the chosen name between its choice and the rename (a file, a folder, a link, a
// dangling link) stays as it is: the damaged file goes to the next free name, for either file.
TEST_F(ConfigurationStoreTest, ASetAsideNeverLandsOnANameTakenJustBeforeTheRename)
{
    const QString other = root.path() + QStringLiteral("/someone-elses");
    writeFile(other, "someone else's");
    // kind labels the trace; take puts something at the given name and reports whether it
    // succeeded.
    struct Taker {
        const char* kind;
        std::function<bool(const QString&)> take;
    };
    const std::vector<Taker> takers{
        {"file", [](const QString& name) { writeFile(name, "someone else's"); return QFile::exists(name); }},
        {"folder", [](const QString& name) { return QDir().mkpath(name); }},
        {"link to a file", [&](const QString& name) { return QFile::link(other, name); }},
        {"dangling link", [&](const QString& name) { return QFile::link(root.path() + QStringLiteral("/absent"), name); }},
    };
    for (const Taker& taker : takers) {
        for (const bool backupToo : {false, true}) {
            SCOPED_TRACE(std::string(taker.kind) + (backupToo ? ", both files damaged" : ", primary damaged"));
            // Each variant starts from an empty folder, so earlier copies and taken names do not
            // carry over.
            QDir(folder).removeRecursively();
            writeFile(primary, "broken primary");
            // With a broken backup both files are set aside; with a valid backup only the primary
            // is.
            if (backupToo) {
                writeFile(backup, "{");
            } else {
                writeFile(backup, ConfigurationStore::encodeConfiguration(configurationWithDesktops(1)));
            }
            restartStore();
            QStringList taken;
            QSet<QString> takenFor;
            store().beforeRename = [&](const QString& to) {
                // The first name the store picks for each file is taken.
                const QString original = to.left(to.indexOf(QStringLiteral(".unreadable-")));
                if (!takenFor.contains(original) && taker.take(to)) {
                    takenFor.insert(original);
                    taken.append(to);
                }
            };
            load();
            const QList<ConfigurationStore::SetAsideFile> setAside = store().takeSetAsideFiles();
            // Two entries when both files were damaged, else one.
            ASSERT_EQ(setAside.size(), backupToo ? 2 : 1);
            for (const ConfigurationStore::SetAsideFile& file : setAside) {
                // No reported copy sits on a taken name, and each holds its own original bytes.
                EXPECT_FALSE(taken.contains(file.setAsidePath)) << file.setAsidePath.toStdString();
                EXPECT_EQ(readFile(file.setAsidePath), file.originalPath == primary ? "broken primary" : "{");
            }
            // Exactly one name was taken for each set-aside file, so every file met the race once.
            EXPECT_EQ(taken.size(), setAside.size());
            for (const QString& name : std::as_const(taken)) {
                const QFileInfo info(name);
                // Whatever took the name is still there unchanged: the folder, the link, or the
                // other file's text.
                EXPECT_TRUE(info.isSymLink() || info.isDir() || readFile(name) == "someone else's") << name.toStdString();
            }
        }
    }
    // A link that took a name is never written through to the file it points at.
    EXPECT_EQ(readFile(other), "someone else's");
}

// A file damaged while the store runs is taken in as at the first load: with no backup to fall
// back on, it is set aside and the empty configuration is used; nothing answers from the old one.
TEST_F(ConfigurationStoreTest, LoadsAfterTheFirstSeeAFileDamagedSince)
{
    // The first load leaves the primary cached. The damage below happens while the same store
    // object is still running.
    const AppConfiguration stored = configurationWithDesktops(1);
    writeFile(primary, compactDocument(stored));
    ASSERT_EQ(load(), stored);

    writeFile(primary, "{");
    // Passes whether or not the backup existed to be removed.
    ASSERT_TRUE(QFile::remove(backup) || !QFileInfo::exists(backup));
    EXPECT_EQ(load(), AppConfiguration());
    const QList<ConfigurationStore::SetAsideFile> setAside = store().takeSetAsideFiles();
    ASSERT_EQ(setAside.size(), 1);
    EXPECT_EQ(setAside.front().originalPath, primary);
    EXPECT_EQ(readFile(setAside.front().setAsidePath), "{");
    // The primary is reported as changed outside the store since it was last seen.
    EXPECT_EQ(store().takeOutsideChanges(), QStringList{primary});
}

// After both files were set aside, a usable primary written from outside is picked up by the next
// load. It is reported as an outside change and nothing new is set aside.
TEST_F(ConfigurationStoreTest, AFilePutBackAfterBothWereSetAsideIsUsed)
{
    writeFile(primary, "{");
    writeFile(backup, "{");
    ASSERT_EQ(load(), AppConfiguration());
    ASSERT_EQ(store().takeSetAsideFiles().size(), 2);

    const AppConfiguration putBack = configurationWithDesktops(1);
    writeFile(primary, compactDocument(putBack));
    EXPECT_EQ(load(), putBack);
    EXPECT_EQ(store().takeOutsideChanges(), QStringList{primary});
    EXPECT_TRUE(store().takeSetAsideFiles().isEmpty());
}

// Whatever schemaVersion the caller passes, 7 here, the store writes, caches and reloads version
// 1. Both files get identical text, and a restarted store reads the same configuration back.
TEST_F(ConfigurationStoreTest, SaveStoresAndCachesSchemaVersionOne)
{
    AppConfiguration configuration = configurationWithDesktops(2);
    configuration.schemaVersion = 7;

    awaitTask(store().saveConfiguration(configuration));

    AppConfiguration expected = configuration;
    expected.schemaVersion = 1;
    EXPECT_EQ(load(), expected);
    EXPECT_EQ(readFile(primary), ConfigurationStore::encodeConfiguration(expected));
    EXPECT_EQ(readFile(backup), readFile(primary));
    restartStore();
    EXPECT_EQ(load(), expected);
}

// Validation runs before anything is written. The error text is exact, and the files and the
// cached configuration stay on the previous save.
TEST_F(ConfigurationStoreTest, InvalidSaveChangesNeitherFileNorCache)
{
    const AppConfiguration before = configurationWithDesktops(1);
    awaitTask(store().saveConfiguration(before));
    const QByteArray primaryBefore = readFile(primary);

    AppConfiguration broken = configurationWithDesktops(2);
    // Desktop 2's only action loses its command, which validation refuses.
    broken.desktops[1].customActions[0].command.clear();
    try {
        awaitTask(store().saveConfiguration(broken));
        FAIL() << "saved an invalid configuration";
    } catch (const ConfigurationStoreError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Invalid configuration: Custom action commands cannot be empty."));
    }
    EXPECT_EQ(readFile(primary), primaryBefore);
    EXPECT_EQ(readFile(backup), primaryBefore);
    EXPECT_EQ(load(), before);
}

TEST_F(ConfigurationStoreTest, UnencodableSaveChangesNeitherFileNorCache)
{
    // Creates both files with the empty document first, so the test can show the failed save left
    // them alone.
    load();
    AppConfiguration configuration = configurationWithDesktops(1);
    // JSON has no infinity, so the encoder fails; the error surfaces as the base Error type.
    configuration.desktops[0].customActions[0].timeoutSeconds = std::numeric_limits<double>::infinity();

    EXPECT_THROW(awaitTask(store().saveConfiguration(configuration)), Error);
    EXPECT_EQ(readFile(primary), emptyDocumentText);
    EXPECT_EQ(load(), AppConfiguration());
}

TEST_F(ConfigurationStoreTest, FailedPrimaryWriteLeavesTheBackupTheCacheAndNoTemporaryFile)
{
    const AppConfiguration before = configurationWithDesktops(1);
    awaitTask(store().saveConfiguration(before));
    const QByteArray backupBefore = readFile(backup);
    {
        // A full disk: no file can grow past a few bytes.
        struct rlimit saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of killing the
        // process, as the default action for that signal would.
        const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit full = saved;
        full.rlim_cur = 8;
        // Only the soft limit is lowered, to 8 bytes, so the process can still raise it back
        // afterwards.
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        try {
            awaitTask(store().saveConfiguration(configurationWithDesktops(2)));
            ADD_FAILURE() << "the save should fail";
        } catch (const FileError& error) {
            // The error names a path inside the store's folder.
            EXPECT_TRUE(error.path().startsWith(folder)) << error.path().toStdString();
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, previousHandler);
    }

    // The backup's new text was ready beside it, but the backup never changes after a failed primary.
    EXPECT_EQ(readFile(backup), backupBefore);
    EXPECT_EQ(load(), before);
    // The pattern matches hidden ".*.tmp" entries, so no temporary file from the failed write
    // remains.
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral(".*.tmp")}, QDir::Hidden | QDir::Files).isEmpty());
}

// The primary is written first. When the backup then fails, the new primary stays on disk, while
// the cache keeps the configuration from before the save.
TEST_F(ConfigurationStoreTest, FailedBackupWriteKeepsNewPrimaryAndOldCache)
{
    load();
    ASSERT_TRUE(QFile::remove(backup));
    // A folder holding an entry sits where the backup goes, so no file can be renamed onto that
    // path.
    ASSERT_TRUE(QDir().mkpath(backup + QStringLiteral("/occupied")));
    store().renameError = EACCES; // it cannot be moved aside either, so nothing may replace it

    const AppConfiguration next = configurationWithDesktops(1);
    EXPECT_THROW(awaitTask(store().saveConfiguration(next)), FileError);

    EXPECT_EQ(readFile(primary), ConfigurationStore::encodeConfiguration(next));
    // The cache is still the configuration from before the save (here the default), even though
    // the primary already holds the new text.
    EXPECT_EQ(load(), AppConfiguration());
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral(".*.tmp")}, QDir::Hidden | QDir::Files).isEmpty());
}

// The transform clears its copy of the desktops and then throws. Its own exception type reaches
// the caller, and neither the files nor the cache reflect the partial change.
TEST_F(ConfigurationStoreTest, FailedTransformWritesNothingAndKeepsTheLoadedConfiguration)
{
    const AppConfiguration stored = configurationWithDesktops(1);
    awaitTask(store().saveConfiguration(stored));
    const QByteArray before = readFile(primary);

    // A type local to this test, so EXPECT_THROW can only match the transform's own exception.
    struct TransformFailure : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    EXPECT_THROW(awaitTask(store().updateConfiguration([](AppConfiguration& configuration) {
                     configuration.desktops.clear();
                     throw TransformFailure("no");
                 })),
                 TransformFailure);

    EXPECT_EQ(readFile(primary), before);
    EXPECT_EQ(readFile(backup), before);
    EXPECT_EQ(load(), stored);
}

// A desktop added with lastSeenGlobalOrder 0 fails validation after the transform runs; the store
// refuses the result and keeps the first-use document and the default cache.
TEST_F(ConfigurationStoreTest, InvalidTransformResultIsRefused)
{
    load();
    EXPECT_THROW(awaitTask(store().updateConfiguration([](AppConfiguration& configuration) {
                     configuration.desktops.append(makeDesktop());
                     configuration.desktops.back().lastSeenGlobalOrder = 0;
                 })),
                 ConfigurationStoreError);
    EXPECT_EQ(readFile(primary), emptyDocumentText);
    EXPECT_EQ(load(), AppConfiguration());
}

// Two updates are created before either is awaited. The second transform must see the first's
// result, and the result of the second must hold both desktops in creation order, also after a
// restart.
TEST_F(ConfigurationStoreTest, UpdatesStartedBackToBackSeeEachOthersResults)
{
    const DesktopConfiguration first = makeDesktop(QStringLiteral("first"));
    const DesktopConfiguration second = makeDesktop(QStringLiteral("second"));
    std::optional<AppConfiguration> seenBySecond;

    // Both tasks exist before either is awaited.
    QCoro::Task<AppConfiguration> firstUpdate =
        store().updateConfiguration([&](AppConfiguration& configuration) { configuration.desktops.append(first); });
    QCoro::Task<AppConfiguration> secondUpdate = store().updateConfiguration([&](AppConfiguration& configuration) {
        seenBySecond = configuration;
        configuration.desktops.append(second);
    });
    const AppConfiguration firstResult = awaitTask(std::move(firstUpdate));
    const AppConfiguration secondResult = awaitTask(std::move(secondUpdate));

    ASSERT_TRUE(seenBySecond.has_value());
    EXPECT_EQ(*seenBySecond, firstResult);
    EXPECT_EQ(secondResult.desktops, (QList<DesktopConfiguration>{first, second}));
    restartStore();
    EXPECT_EQ(load(), secondResult);
}

// The update's transform waits for a main-thread timer. A load created while it waits must wait
// behind it and return the update's result.
TEST_F(ConfigurationStoreTest, ALoadHandedInAfterAnUpdateSeesItsResult)
{
    const AppConfiguration before = configurationWithDesktops(1);
    awaitTask(store().saveConfiguration(before));
    EXPECT_EQ(load(), before);

    // An update still running on the store's thread (held until the main thread's timer fires):
    // a load started after it must see its result, not the configuration in memory now.
    std::atomic<bool> released{false};
    QTimer::singleShot(20, [&] { released = true; });
    const AppConfiguration after = configurationWithDesktops(2);
    QCoro::Task<AppConfiguration> update = store().updateConfiguration([&](AppConfiguration& configuration) {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!released && std::chrono::steady_clock::now() < guard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        configuration = after;
    });
    QCoro::Task<AppConfiguration> pendingLoad = store().loadConfiguration();
    // Not ready straight away: the load queues behind the update instead of answering from the
    // configuration in memory.
    EXPECT_FALSE(pendingLoad.isReady());
    EXPECT_EQ(awaitTask(std::move(pendingLoad)), after);
    EXPECT_EQ(awaitTask(std::move(update)), after);
}

// The caller gets exactly what the transform left, schemaVersion 3 included, while the store keeps
// version 1.
TEST_F(ConfigurationStoreTest, UpdateReturnsWhatTheTransformLeftAndStoresSchemaOne)
{
    const AppConfiguration result = awaitTask(store().updateConfiguration([](AppConfiguration& configuration) {
        configuration.schemaVersion = 3;
        configuration.desktops.append(makeDesktop());
    }));
    EXPECT_EQ(result.schemaVersion, 3);
    AppConfiguration stored = result;
    stored.schemaVersion = 1;
    EXPECT_EQ(load(), stored);
}

// A preview decodes and validates the offered document and returns it, leaving both files and the
// cached configuration as they were.
TEST_F(ConfigurationStoreTest, PreviewReturnsTheDocumentAndTouchesNothing)
{
    const AppConfiguration current = configurationWithDesktops(1);
    awaitTask(store().saveConfiguration(current));
    const QByteArray before = readFile(primary);
    const AppConfiguration offered = configurationWithDesktops(3);

    EXPECT_EQ(awaitTask(store().previewImport(compactDocument(offered))), offered);

    EXPECT_EQ(readFile(primary), before);
    EXPECT_EQ(readFile(backup), before);
    EXPECT_EQ(load(), current);
}

// Import and preview refuse the same documents the same way. A schema-2 document gives
// unsupportedSchemaVersion(2), a document without schemaVersion gives DecodingError, and duplicate
// desktop ids give a validation error.
TEST_F(ConfigurationStoreTest, PreviewAndImportRefuseUnusableDocuments)
{
    AppConfiguration invalid = configurationWithDesktops(2);
    // Desktop 2 gets desktop 1's id, making the ids collide.
    invalid.desktops[1].id = invalid.desktops[0].id;
    const QByteArray schema2 = R"({"schemaVersion": 2, "desktops": []})";

    for (const bool importing : {false, true}) {
        SCOPED_TRACE(importing ? "importing" : "saving");
        auto offer = [&](const QByteArray& data) {
            return awaitTask(importing ? store().importConfiguration(data) : store().previewImport(data));
        };
        try {
            offer(schema2);
            FAIL() << "accepted schema 2";
        } catch (const ConfigurationStoreError& error) {
            EXPECT_EQ(error, ConfigurationStoreError::unsupportedSchemaVersion(2));
        }
        EXPECT_THROW(offer("{\"desktops\": []}"), DecodingError);
        try {
            offer(compactDocument(invalid));
            FAIL() << "accepted an invalid document";
        } catch (const ConfigurationStoreError& error) {
            EXPECT_EQ(error, ConfigurationStoreError::validationFailed(QStringLiteral("Desktop configuration IDs must be unique")));
        }
    }
    // Neither operation created the store's folder while refusing.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// An import replaces the whole saved configuration. Both files and the export then hold the same
// text in the store's layout, and a restarted store reads it back.
TEST_F(ConfigurationStoreTest, ImportReplacesTheWholeConfigurationAndExportReturnsIt)
{
    awaitTask(store().saveConfiguration(configurationWithDesktops(2)));
    const AppConfiguration imported = configurationWithDesktops(1);

    EXPECT_EQ(awaitTask(store().importConfiguration(compactDocument(imported))), imported);

    const QByteArray expectedText = ConfigurationStore::encodeConfiguration(imported);
    EXPECT_EQ(readFile(primary), expectedText);
    EXPECT_EQ(readFile(backup), expectedText);
    EXPECT_EQ(load(), imported);
    EXPECT_EQ(awaitTask(store().exportConfiguration()), expectedText);
    restartStore();
    EXPECT_EQ(load(), imported);
}

namespace {

// One action with `count` environment variables of equal length: the saved form grows by the same
// number of bytes with each.
AppConfiguration configurationWithVariables(int count)
{
    AppConfiguration configuration;
    DesktopConfiguration desktop = makeDesktop(QStringLiteral("Many"));
    CustomActionConfiguration action = makeAction();
    action.environment.reserve(count);
    for (int i = 0; i < count; ++i) {
        action.environment.append(makeVariable(QStringLiteral("V%1").arg(i, 7, 10, QLatin1Char('0')), QString(4096, QLatin1Char('x'))));
    }
    desktop.customActions = {action};
    configuration.desktops = {desktop};
    return configuration;
}

} // namespace

// The largest document whose saved form fits, and the same with one variable more, offered each
// way; the documents are some 16 MiB, so the ways are taken in groups by the tests below.
class ConfigurationStoreSizeLimitTest : public ConfigurationStoreTest {
protected:
    // edit uses updateConfiguration, import uses importConfiguration, and preview uses
    // previewImport.
    enum class Way { edit, import, preview };
    struct Case {
        const char* name;
        bool oneMore; // one variable more than the largest that fits
        Way way;
        // Whether the store is expected to take the change.
        bool accepted;
    };
    void offerEach(const std::vector<Case>& cases);
};

void ConfigurationStoreSizeLimitTest::offerEach(const std::vector<Case>& cases)
{
    // one is the encoded size with a single variable; each is what one more adds.
    const qint64 one = ConfigurationStore::encodeConfiguration(configurationWithVariables(1)).size();
    const qint64 each = ConfigurationStore::encodeConfiguration(configurationWithVariables(2)).size() - one;
    // largest is the most variables whose encoding fits: 1 + floor((max - one) / each). For
    // example, one = 100, each = 10 and max = 125 give 1 + 2 = 3 variables at 120 bytes, while 4
    // would need 130.
    const int largest = 1 + static_cast<int>((ConfigurationStore::maximumFileSize - one) / each);
    // Confirms the assumption that each variable adds the same number of bytes.
    ASSERT_LE(ConfigurationStore::encodeConfiguration(configurationWithVariables(largest)).size(),
              ConfigurationStore::maximumFileSize);

    const AppConfiguration before = configurationWithDesktops(1);
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each case starts from a new store holding a one-desktop save, so a refusal can be
        // checked against known file bytes.
        restartStore();
        awaitTask(store().saveConfiguration(before));
        const QByteArray beforeText = readFile(primary);
        const AppConfiguration document = configurationWithVariables(entry.oneMore ? largest + 1 : largest);
        const auto change = [&] {
            switch (entry.way) {
            case Way::import:
                awaitTask(store().importConfiguration(compactDocument(document)));
                break;
            case Way::preview:
                EXPECT_EQ(awaitTask(store().previewImport(compactDocument(document))), document);
                break;
            case Way::edit:
                awaitTask(store().updateConfiguration([&](AppConfiguration& configuration) { configuration = document; }));
                break;
            }
        };
        // The compact form always fits, so any refusal is due to the indented form the store would
        // write.
        ASSERT_LE(compactDocument(document).size(), ConfigurationStore::maximumFileSize);
        // An accepted preview returns the document and writes nothing.
        if (entry.accepted && entry.way == Way::preview) {
            ASSERT_NO_THROW(change());
            EXPECT_EQ(readFile(primary), beforeText);
            continue;
        }
        if (entry.accepted) {
            ASSERT_NO_THROW(change());
            // A new store must read the saved document back without setting anything aside,
            // proving the stored form stays within the limit.
            restartStore();
            EXPECT_EQ(load(), document);
            EXPECT_TRUE(store().takeSetAsideFiles().isEmpty());
            continue;
        }
        try {
            change();
            ADD_FAILURE() << "the change was accepted";
        } catch (const Error& error) {
            // The refusal must say the document is too large to save.
            EXPECT_TRUE(error.description().contains(QStringLiteral("too large to save"))) << error.description().toStdString();
        }
        EXPECT_EQ(readFile(primary), beforeText);
        EXPECT_EQ(readFile(backup), beforeText);
        EXPECT_EQ(load(), before);
        // Neither file changed, and no temporary or set-aside file was left.
        EXPECT_EQ(folderEntries(), (QStringList{QStringLiteral("configuration.backup.json"), QStringLiteral("configuration.json")}));
    }
}

// The store never writes what the next start would refuse to read: the largest document whose saved
// form fits is stored and read back in a new store with nothing set aside; one variable more is
// refused with a message that says why, before either file changes.
TEST_F(ConfigurationStoreSizeLimitTest, SavesWhoseSavedFormWouldNotReadBackAreRefused)
{
    offerEach({
        {"the largest import", false, Way::import, true},
        {"an import one variable larger", true, Way::import, false},
        {"an edit one variable larger", true, Way::edit, false},
    });
}

// The offered documents are compact, so the reader takes them at either size: only the stored form
// is over the limit. A preview refuses it, before anyone is asked to confirm the import.
TEST_F(ConfigurationStoreSizeLimitTest, APreviewRefusesWhatTheStoredFormCouldNotHold)
{
    offerEach({
        {"the largest preview", false, Way::preview, true},
        {"a preview one variable larger", true, Way::preview, false},
    });
}

// With XDG_DATA_HOME set, the default directory is that folder plus "Varnulo"; computing it does
// not create it.
TEST(ConfigurationStoreLocation, DefaultDirectoryFollowsXdgDataHome)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/home/someone"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/tmp/varnulo-xdg-data"));
    const QString directory = ConfigurationStore::defaultDirectory(ProgramFolders(environment, QString()));
    EXPECT_EQ(directory, QStringLiteral("/tmp/varnulo-xdg-data/Varnulo"));
    EXPECT_FALSE(QFileInfo::exists(directory));
}

// Texts that Qt's JSON writer and reader would not carry unchanged on their own.
struct HostileTextCase {
    const char* name;
    QString text;
    friend void PrintTo(const HostileTextCase& value, std::ostream* out) { *out << value.name; }
};

// Its own fixture with only a temporary root; each test derives the store's paths itself.
class HostileTextRoundTrip : public ::testing::TestWithParam<HostileTextCase> {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }
    QTemporaryDir root;
};

TEST_P(HostileTextRoundTrip, SavedTextsReadBackUnchangedInANewStore)
{
    const QString text = GetParam().text;
    AppConfiguration configuration;
    DesktopConfiguration desktop = test::makeDesktop(text);
    CustomActionConfiguration action = test::makeAction(QStringLiteral("Run ") + text);
    action.command = text;
    action.environment = {test::makeVariable(text, text)};
    desktop.customActions = {action};
    configuration.desktops = {desktop};

    const QString folder = root.path() + QStringLiteral("/Varnulo");
    const QString primary = folder + QStringLiteral("/configuration.json");
    const QString backup = folder + QStringLiteral("/configuration.backup.json");
    // The saving store is a temporary destroyed at the end of this line, so the load below comes
    // from a second, independent instance.
    awaitTask(ConfigurationStore(primary, backup).saveConfiguration(configuration));

    ConfigurationStore restarted(primary, backup);
    EXPECT_EQ(awaitTask(restarted.loadConfiguration()), configuration);
    // Nothing was set aside as unreadable.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 2);
}

// Byte order marks at the start, alone and inside, plus lone and reversed UTF-16 surrogates.
INSTANTIATE_TEST_SUITE_P(
    ConfigurationStore, HostileTextRoundTrip,
    ::testing::Values(HostileTextCase{"byte order mark first", QStringLiteral("\ufeffWork")},
                      HostileTextCase{"only a byte order mark", QStringLiteral("\ufeff")},
                      HostileTextCase{"byte order mark inside", QStringLiteral("a\ufeffb")},
                      HostileTextCase{"lone high surrogate", QString(QChar(0xD800)) + QStringLiteral("x")},
                      HostileTextCase{"lone low surrogate last", QStringLiteral("x") + QChar(0xDC00)},
                      HostileTextCase{"surrogates in the wrong order", QString(QChar(0xDC00)) + QChar(0xD800)}),
    [](const ::testing::TestParamInfo<HostileTextCase>& info) {
        // gtest parameter names may only hold letters, digits and underscores, so spaces become
        // underscores.
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        return name.toStdString();
    });

namespace {

// What a configuration file may be when a save comes, besides a regular file: the user keeps it
// elsewhere and links it in.
enum class FileState {
    regular,
    linkToFile,
    relativeLinkToFile,
    linkChain,           // a link to a link to the file
    linkToMissingFile,   // its folder exists
    danglingLink,        // it leads into a folder that does not exist
    linkToFolder,
    linkToFifo,
    linkLoop,            // a link to itself
};

struct LinkedFileCase {
    const char* name;
    FileState state;
    // Selects which of the two paths is put in the state; the other stays a regular file.
    bool backup;           // the backup copy is in this state, else the primary
    // A substring the save error must contain; for the three states the store takes in as outside
    // changes, the save is expected to succeed instead.
    const char* refusal;   // empty when the save goes through; else part of the error
    friend void PrintTo(const LinkedFileCase& value, std::ostream* out) { *out << value.name; }
};

class LinkedFileFixture : public ConfigurationStoreTest {
protected:
    // A folder beside data/, where linked targets live.
    QString elsewhere = root.path() + QStringLiteral("/dotfiles");

    // readlink does not null-terminate, so only the first length bytes are decoded. A path that is
    // not a link, or any error, gives an empty string.
    QString linkText(const QString& path) const
    {
        QByteArray buffer(4096, '\0');
        const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer.data(), static_cast<size_t>(buffer.size()));
        return length < 0 ? QString() : QFile::decodeName(buffer.left(length));
    }

    // Everything under the temporary root but the configuration's own two paths, with its kind
    // and contents, so that anything the save changed, made or left behind shows.
    QStringList otherEntries(const QString& tested) const
    {
        QStringList listed;
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path == tested) {
                continue;
            }
            struct stat status {};
            ::lstat(QFile::encodeName(path).constData(), &status);
            QString entry = path.mid(root.path().size());
            if (S_ISLNK(status.st_mode)) {
                entry += QStringLiteral(" -> ") + linkText(path);
            } else if (S_ISREG(status.st_mode) && path != primary && path != backup) {
                entry += QStringLiteral(" = ") + QString::fromUtf8(readFile(path));
            } else if (S_ISFIFO(status.st_mode)) {
                entry += QStringLiteral(" (FIFO)");
            }
            listed.append(entry);
        }
        listed.sort();
        return listed;
    }

    // Puts the state in place at `path`; the file it leads to, if any, holds `contents`. Returns
    // the file a save through the link replaces (none where there is none).
    std::optional<QString> makeState(const QString& path, const QByteArray& contents, FileState state)
    {
        // Removes whatever file or link is at the path from an earlier state.
        QFile::remove(path);
        QDir().mkpath(QFileInfo(path).path());
        QDir().mkpath(elsewhere);
        const QString target = elsewhere + QStringLiteral("/varnulo.json");
        const auto link = [](const QString& to, const QString& at) {
            EXPECT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()), 0);
        };
        switch (state) {
        case FileState::regular:
            writeFile(path, contents);
            return path;
        case FileState::linkToFile:
            writeFile(target, contents);
            link(target, path);
            return target;
        case FileState::relativeLinkToFile:
            writeFile(target, contents);
            // Relative to the link's folder data/Varnulo: two levels up is the root, then
            // dotfiles.
            link(QStringLiteral("../../dotfiles/varnulo.json"), path);
            return target;
        case FileState::linkChain:
            writeFile(target, contents);
            link(target, elsewhere + QStringLiteral("/current.json"));
            // A relative link to a second link inside dotfiles, which in turn leads to the file.
            link(QStringLiteral("../../dotfiles/current.json"), path);
            return target;
        case FileState::linkToMissingFile:
            link(target, path);
            return target;
        case FileState::danglingLink:
            // The folder "gone" is never created.
            link(root.path() + QStringLiteral("/gone/varnulo.json"), path);
            return std::nullopt;
        case FileState::linkToFolder:
            QDir().mkpath(target);
            link(target, path);
            return std::nullopt;
        case FileState::linkToFifo:
            EXPECT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
            link(target, path);
            return std::nullopt;
        case FileState::linkLoop:
            // The link names its own path, so following it fails with a loop.
            link(path, path);
            return std::nullopt;
        }
        return std::nullopt;
    }
};

class LinkedFiles : public LinkedFileFixture, public ::testing::WithParamInterface<LinkedFileCase> {};

} // namespace

// A save replaces what a link leads to, atomically in that file's own folder, and keeps the link;
// where nothing can be written through the link it refuses and says why. A link is never replaced
// by a file, and nothing is left behind either way.
TEST_P(LinkedFiles, ASaveWritesThroughTheLinkOrRefusesAndSaysWhy)
{
    const LinkedFileCase& tested = GetParam();
    const AppConfiguration before = configurationWithDesktops(1);
    const AppConfiguration after = configurationWithDesktops(2);
    writeFile(primary, compactDocument(before));
    writeFile(backup, compactDocument(before));
    // The store loads before the state is changed, so the change happens while it holds the file.
    // For a folder, FIFO or loop, that makes it an outside change.
    ASSERT_EQ(load(), before);

    const QString path = tested.backup ? backup : primary;
    const QString other = tested.backup ? primary : backup;
    const std::optional<QString> replaced = makeState(path, compactDocument(before), tested.state);
    // The link text is recorded so the test can check it stayed the same.
    const QString link = tested.state == FileState::regular ? QString() : linkText(path);
    const QStringList untouched = otherEntries(path);

    std::optional<QString> error;
    try {
        awaitTask(store().saveConfiguration(after));
    } catch (const Error& failure) {
        error = failure.description();
    }

    // In these three states the link itself is moved aside, so its text is not expected back at
    // the path.
    const bool takenIn = tested.state == FileState::linkToFolder || tested.state == FileState::linkToFifo
        || tested.state == FileState::linkLoop;
    if (!takenIn) {
        EXPECT_EQ(linkText(path), link) << "the link stays as it was";
        EXPECT_EQ(QFileInfo(path).isSymLink(), !link.isEmpty());
    }
    const QByteArray saved = ConfigurationStore::encodeConfiguration(after);
    if (QString::fromUtf8(tested.refusal).isEmpty()) {
        ASSERT_FALSE(error) << error->toStdString();
        ASSERT_TRUE(replaced);
        EXPECT_EQ(readFile(*replaced), saved);
        EXPECT_EQ(permissions(*replaced), 0600u);
        EXPECT_EQ(readFile(other), saved);
        // Only the replaced file's contents changed: no temporary file is left beside it.
        QStringList expected = untouched;
        for (QString& entry : expected) {
            // The replaced file's listing entry moves from the old contents to the new ones; every
            // other entry must stay identical.
            if (entry == replaced->mid(root.path().size()) + QStringLiteral(" = ") + QString::fromUtf8(compactDocument(before))) {
                entry = replaced->mid(root.path().size()) + QStringLiteral(" = ") + QString::fromUtf8(saved);
            }
        }
        // Here the save creates the target, so it joins the listing.
        if (tested.state == FileState::linkToMissingFile) {
            expected.append(replaced->mid(root.path().size()) + QStringLiteral(" = ") + QString::fromUtf8(saved));
            expected.sort();
        }
        EXPECT_EQ(otherEntries(path), expected);
        restartStore();
        EXPECT_EQ(load(), after);
        return;
    }
    // The link is moved aside unchanged; the saved text then lands at the path itself, along with
    // the other copy.
    if (tested.state == FileState::linkToFolder || tested.state == FileState::linkToFifo || tested.state == FileState::linkLoop) {
        // Made while the store held the file, it is an outside change that cannot be used: the link
        // is kept under another name, as at a start, and the save goes through.
        ASSERT_FALSE(error) << error->toStdString();
        const QList<ConfigurationStore::SetAsideFile> setAside = store().takeSetAsideFiles();
        ASSERT_EQ(setAside.size(), 1);
        EXPECT_EQ(setAside.front().originalPath, path);
        EXPECT_EQ(linkText(setAside.front().setAsidePath), link);
        EXPECT_EQ(readFile(path), saved);
        EXPECT_EQ(readFile(other), saved);
        return;
    }
    ASSERT_TRUE(error) << "the save went through";
    EXPECT_TRUE(error->contains(path)) << error->toStdString();
    EXPECT_TRUE(error->contains(QString::fromUtf8(tested.refusal))) << error->toStdString();
    // The primary goes first: a refused backup leaves the new primary; a refused primary, both old.
    EXPECT_EQ(readFile(other), tested.backup ? saved : compactDocument(before));
    // Apart from the refused path, every entry under the root is exactly as before.
    EXPECT_EQ(otherEntries(path), untouched) << "nothing made, changed or left behind";
}

// Each state, first for the primary and then for the backup, with the substring its save error
// must contain.
INSTANTIATE_TEST_SUITE_P(
    ConfigurationStore, LinkedFiles,
    ::testing::Values(
        LinkedFileCase{"primaryRegular", FileState::regular, false, ""},
        LinkedFileCase{"primaryLinkToFile", FileState::linkToFile, false, ""},
        LinkedFileCase{"primaryRelativeLinkToFile", FileState::relativeLinkToFile, false, ""},
        LinkedFileCase{"primaryLinkChain", FileState::linkChain, false, ""},
        LinkedFileCase{"primaryLinkToMissingFile", FileState::linkToMissingFile, false, ""},
        LinkedFileCase{"primaryDanglingLink", FileState::danglingLink, false, "whose folder is missing"},
        LinkedFileCase{"primaryLinkToFolder", FileState::linkToFolder, false, "which is not a regular file"},
        LinkedFileCase{"primaryLinkToFifo", FileState::linkToFifo, false, "which is not a regular file"},
        LinkedFileCase{"primaryLinkLoop", FileState::linkLoop, false, "cannot be followed"},
        LinkedFileCase{"backupRegular", FileState::regular, true, ""},
        LinkedFileCase{"backupLinkToFile", FileState::linkToFile, true, ""},
        LinkedFileCase{"backupRelativeLinkToFile", FileState::relativeLinkToFile, true, ""},
        LinkedFileCase{"backupLinkChain", FileState::linkChain, true, ""},
        LinkedFileCase{"backupLinkToMissingFile", FileState::linkToMissingFile, true, ""},
        LinkedFileCase{"backupDanglingLink", FileState::danglingLink, true, "whose folder is missing"},
        LinkedFileCase{"backupLinkToFolder", FileState::linkToFolder, true, "which is not a regular file"},
        LinkedFileCase{"backupLinkToFifo", FileState::linkToFifo, true, "which is not a regular file"},
        LinkedFileCase{"backupLinkLoop", FileState::linkLoop, true, "cannot be followed"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first load reads through links and writes through them where it writes (first use, a
// restore from the backup): a link that leads to no file yet is no unusable file, and only what
// cannot be read is set aside, as the link itself, whatever it leads to staying as it is.
TEST_F(LinkedFileFixture, TheFirstLoadReadsAndWritesThroughLinks)
{
    const AppConfiguration stored = configurationWithDesktops(2);
    const QByteArray storeLayout = ConfigurationStore::encodeConfiguration(stored);
    struct Case {
        const char* name;
        FileState primaryState;
        std::optional<QByteArray> backupContents; // none: no backup
        AppConfiguration loaded;
        QByteArray primaryAfter;                  // read through the primary's path; empty: unreadable
        bool primaryStaysALink;
        const char* failure;                      // empty when the load succeeds
    };
    // Cases: a link to a usable file; a link to a missing file, with and without a backup; a link
    // into a missing folder with no backup, which fails; and a link to a FIFO, which is set aside.
    const std::vector<Case> cases = {
        {"a link to a usable file", FileState::linkToFile, compactDocument(stored), stored, compactDocument(stored), true, ""},
        {"a link to a missing file and a usable backup", FileState::linkToMissingFile, compactDocument(stored), stored,
         storeLayout, true, ""},
        {"a link to a missing file and no backup", FileState::linkToMissingFile, std::nullopt, AppConfiguration(),
         emptyDocumentText, true, ""},
        {"a link into a missing folder and no backup", FileState::danglingLink, std::nullopt, AppConfiguration(), {}, true,
         "whose folder is missing"},
        {"a link to a FIFO and a usable backup", FileState::linkToFifo, compactDocument(stored), stored, storeLayout, false,
         ""},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        QDir(root.path()).removeRecursively();
        QDir().mkpath(folder);
        restartStore();
        const std::optional<QString> replaced = makeState(primary, compactDocument(stored), entry.primaryState);
        const QString link = linkText(primary);
        if (entry.backupContents) {
            writeFile(backup, *entry.backupContents);
        }
        std::optional<QString> error;
        try {
            EXPECT_EQ(load(), entry.loaded);
        } catch (const Error& failure) {
            error = failure.description();
        }
        const QList<ConfigurationStore::SetAsideFile> setAside = store().takeSetAsideFiles();
        if (QString::fromUtf8(entry.failure).isEmpty()) {
            EXPECT_FALSE(error) << error->toStdString();
        } else {
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->contains(primary) && error->contains(QString::fromUtf8(entry.failure))) << error->toStdString();
        }
        EXPECT_EQ(QFileInfo(primary).isSymLink(), entry.primaryStaysALink);
        if (entry.primaryStaysALink) {
            EXPECT_EQ(linkText(primary), link);
            EXPECT_TRUE(setAside.isEmpty());
            if (!entry.primaryAfter.isEmpty()) {
                // Checked through the link's final target, which is where the load wrote.
                EXPECT_EQ(readFile(*replaced), entry.primaryAfter);
            }
            continue;
        }
        // Set aside as the link it was; the FIFO it leads to is still there.
        ASSERT_EQ(setAside.size(), 1);
        // The copy is the link itself, still pointing at the FIFO.
        EXPECT_EQ(linkText(setAside[0].setAsidePath), link);
        EXPECT_TRUE(QFileInfo(elsewhere + QStringLiteral("/varnulo.json")).exists());
        // The primary path is now a regular file restored from the backup.
        EXPECT_EQ(readFile(primary), entry.primaryAfter);
    }
}

// A save cut off while writing through a link leaves its hidden file beside the linked file: the
// first load removes it there too, and nothing else.
TEST_F(LinkedFileFixture, TheFirstLoadRemovesStaleTemporaryFilesBesideALinkedFile)
{
    const AppConfiguration stored = configurationWithDesktops(1);
    makeState(primary, compactDocument(stored), FileState::linkToFile);
    writeFile(backup, compactDocument(stored));
    const QString uuid = QStringLiteral("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0");
    // A stale temporary beside the linked target, named after the target rather than the link.
    writeFile(elsewhere + QStringLiteral("/.varnulo.json.") + uuid + QStringLiteral(".tmp"), "partial");
    writeFile(elsewhere + QStringLiteral("/.varnulo.json.notes.tmp"), "mine");
    writeFile(elsewhere + QStringLiteral("/.other.json.") + uuid + QStringLiteral(".tmp"), "mine");

    EXPECT_EQ(load(), stored);
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral(".other.json.") + uuid + QStringLiteral(".tmp"),
                           QStringLiteral(".varnulo.json.notes.tmp"), QStringLiteral("varnulo.json")}));
}
