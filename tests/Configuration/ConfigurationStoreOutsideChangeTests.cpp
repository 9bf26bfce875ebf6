#include "Configuration/ConfigurationStore.h"
#include "Configuration/ConfigurationStoreError.h"
#include "ConfigurationFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace varnulo;
using namespace varnulo::test;
using varnulo::test::files::readFile;
using varnulo::test::files::replaceByRename;
using varnulo::test::files::writeFile;

// What another program does to the configuration files while the store holds them: whatever the
// user wrote is either used by the store's next operation, or kept byte for byte in a file of the
// folder and reported; nothing is written over unread.

namespace {

void makeLink(const QString& target, const QString& path)
{
    QFile::remove(path);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
}

AppConfiguration named(const QStringList& names)
{
    AppConfiguration configuration;
    for (const QString& name : names) {
        DesktopConfiguration desktop = makeDesktop(name);
        desktop.customActions.append(makeAction(name + QStringLiteral(" action"), QStringLiteral("echo ") + name));
        configuration.desktops.append(desktop);
    }
    return configuration;
}

QByteArray text(const AppConfiguration& configuration)
{
    return ConfigurationStore::encodeConfiguration(configuration);
}

// The same document with a misspelt key in its first action: a hand edit that cannot be used.
QByteArray withTypo(const AppConfiguration& configuration)
{
    QByteArray data = text(configuration);
    data.replace("\"command\":", "\"workingDirectroy\": \"/srv/app\", \"command\":");
    return data;
}

// A data folder, a folder elsewhere for linked files, and a store over the folder's two files.
struct Folders {
    Folders()
    {
        EXPECT_TRUE(root.isValid());
        QDir().mkpath(folder);
        QDir().mkpath(elsewhere);
    }

    ConfigurationStore& store()
    {
        if (!m_store) {
            m_store = std::make_unique<ConfigurationStore>(primary, backup);
        }
        return *m_store;
    }

    AppConfiguration load() { return awaitTask(store().loadConfiguration()); }

    // Whether some file in the folder (under any name) holds exactly these bytes.
    bool keptInFolder(const QByteArray& data) const
    {
        const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        return std::any_of(names.begin(), names.end(),
                           [&](const QString& name) { return readFile(folder + QLatin1Char('/') + name) == data; });
    }

    void restartStore() { m_store.reset(); }

    QTemporaryDir root;
    QString folder = root.path() + QStringLiteral("/Varnulo");
    QString elsewhere = root.path() + QStringLiteral("/dotfiles");
    QString primary = folder + QStringLiteral("/configuration.json");
    QString backup = folder + QStringLiteral("/configuration.backup.json");

private:
    std::unique_ptr<ConfigurationStore> m_store;
};

struct PrimaryChange {
    const char* name;
    // Changes the primary; returns what the user wrote (empty for a removal).
    std::function<QByteArray(Folders&, const AppConfiguration& edited)> apply;
    enum Outcome { used, setAside, restoredFromBackup, noChange } outcome;
};

enum class Trigger { load, update, import };

} // namespace

// Every way the primary can change × every operation that comes next.
TEST(ConfigurationStoreOutsideChange, EveryChangeOfThePrimaryIsUsedOrKeptBeforeTheNextOperation)
{
    const PrimaryChange changes[] = {
        {"edited in place", [](Folders& t, const AppConfiguration& edited) {
             writeFile(t.primary, text(edited));
             return text(edited);
         }, PrimaryChange::used},
        {"edited in place to the same size", [](Folders& t, const AppConfiguration&) {
             // Desktop 2 renamed to a name of the same length: only the contents tell.
             QByteArray data = readFile(t.primary);
             data.replace("\"Two\"", "\"Owt\"");
             writeFile(t.primary, data);
             return data;
         }, PrimaryChange::used},
        {"replaced by rename", [](Folders& t, const AppConfiguration& edited) {
             replaceByRename(t.primary, text(edited));
             return text(edited);
         }, PrimaryChange::used},
        {"made a link to a file kept elsewhere", [](Folders& t, const AppConfiguration& edited) {
             const QString target = t.elsewhere + QStringLiteral("/configuration.json");
             writeFile(target, text(edited));
             makeLink(target, t.primary);
             return text(edited);
         }, PrimaryChange::used},
        {"deleted and put back with an edit", [](Folders& t, const AppConfiguration& edited) {
             QFile::remove(t.primary);
             writeFile(t.primary, text(edited));
             return text(edited);
         }, PrimaryChange::used},
        {"edited with a misspelt key", [](Folders& t, const AppConfiguration& edited) {
             writeFile(t.primary, withTypo(edited));
             return withTypo(edited);
         }, PrimaryChange::setAside},
        {"edited with a repeated key", [](Folders& t, const AppConfiguration& edited) {
             QByteArray data = text(edited);
             data.insert(data.lastIndexOf('}'), ", \"desktops\": []");
             writeFile(t.primary, data);
             return data;
         }, PrimaryChange::setAside},
        {"deleted", [](Folders& t, const AppConfiguration&) {
             QFile::remove(t.primary);
             return QByteArray();
         }, PrimaryChange::restoredFromBackup},
        {"made read-only", [](Folders& t, const AppConfiguration&) {
             ::chmod(QFile::encodeName(t.primary).constData(), 0400);
             return QByteArray();
         }, PrimaryChange::noChange},
    };
    const AppConfiguration original = named({QStringLiteral("One"), QStringLiteral("Two")});
    const AppConfiguration edited = named({QStringLiteral("One"), QStringLiteral("HANDEDIT")});
    const AppConfiguration imported = named({QStringLiteral("Imported")});
    const DesktopConfiguration added = makeDesktop(QStringLiteral("Added"));

    for (const PrimaryChange& change : changes) {
        for (const Trigger trigger : {Trigger::load, Trigger::update, Trigger::import}) {
            SCOPED_TRACE(std::string(change.name) + " then " + std::to_string(int(trigger)));
            Folders t;
            awaitTask(t.store().saveConfiguration(original));
            ASSERT_EQ(t.load(), original);
            (void)t.store().takeOutsideChanges();

            const QByteArray written = change.apply(t, edited);
            AppConfiguration expectedBase = original;
            if (change.outcome == PrimaryChange::used) {
                expectedBase = ConfigurationStore::decodeConfiguration(written);
            }

            AppConfiguration result;
            switch (trigger) {
            case Trigger::load:
                result = t.load();
                EXPECT_EQ(result, expectedBase);
                break;
            case Trigger::update:
                result = awaitTask(t.store().updateConfiguration(
                    [&](AppConfiguration& configuration) { configuration.desktops.append(added); }));
                expectedBase.desktops.append(added);
                EXPECT_EQ(result, expectedBase);
                EXPECT_EQ(ConfigurationStore::decodeConfiguration(readFile(t.primary)), expectedBase);
                break;
            case Trigger::import:
                result = awaitTask(t.store().importConfiguration(text(imported)));
                EXPECT_EQ(result, imported);
                break;
            }

            const QList<ConfigurationStore::SetAsideFile> setAside = t.store().takeSetAsideFiles();
            const QStringList outsideChanges = t.store().takeOutsideChanges();
            if (change.outcome == PrimaryChange::noChange) {
                EXPECT_TRUE(outsideChanges.isEmpty());
            } else {
                EXPECT_EQ(outsideChanges, QStringList{t.primary});
            }
            if (change.outcome == PrimaryChange::setAside) {
                ASSERT_EQ(setAside.size(), 1);
                EXPECT_EQ(readFile(setAside.front().setAsidePath), written);
                EXPECT_TRUE(setAside.front().reason.contains(QStringLiteral("desktops")) || setAside.front().reason.contains(QStringLiteral("customActions")))
                    << setAside.front().reason.toStdString();
            } else {
                EXPECT_TRUE(setAside.isEmpty());
            }
            if (!written.isEmpty() && change.outcome != PrimaryChange::used) {
                EXPECT_TRUE(t.keptInFolder(written));
            }
            // A link stays a link; the file it leads to took the save.
            if (std::string(change.name).find("link") != std::string::npos) {
                EXPECT_TRUE(QFileInfo(t.primary).isSymLink());
                if (trigger != Trigger::load) {
                    EXPECT_EQ(readFile(t.elsewhere + QStringLiteral("/configuration.json")), readFile(t.primary));
                }
            }
            // A new store reads back what this one answered.
            const AppConfiguration answered = result;
            t.restartStore();
            EXPECT_EQ(t.load(), answered);
        }
    }
}

// The backup is read only when the primary cannot be used: an edit made to it while the primary is
// in use is set aside before a save replaces it, unless it is a copy of the primary.
TEST(ConfigurationStoreOutsideChange, AnEditedBackupIsKeptBeforeASaveReplacesIt)
{
    Folders t;
    ConfigurationStore& store = t.store();
    const QString& primary = t.primary;
    const QString& backup = t.backup;
    const auto load = [&] { return t.load(); };
    const AppConfiguration original = named({QStringLiteral("One")});
    awaitTask(store.saveConfiguration(original));
    ASSERT_EQ(load(), original);

    const QByteArray edit = text(named({QStringLiteral("Backup edit")}));
    writeFile(backup, edit);
    awaitTask(store.updateConfiguration([](AppConfiguration& configuration) { configuration.desktops.clear(); }));
    const QList<ConfigurationStore::SetAsideFile> setAside = store.takeSetAsideFiles();
    ASSERT_EQ(setAside.size(), 1);
    EXPECT_EQ(setAside.front().originalPath, backup);
    EXPECT_EQ(readFile(setAside.front().setAsidePath), edit);
    EXPECT_EQ(readFile(backup), readFile(primary));

    // A copy of the primary is no edit.
    QFile::remove(backup);
    ASSERT_TRUE(QFile::copy(primary, backup));
    awaitTask(store.updateConfiguration([](AppConfiguration&) {}));
    EXPECT_TRUE(store.takeSetAsideFiles().isEmpty());
}

// A damaged primary with an edited backup: the backup's edit is what the store falls back on.
TEST(ConfigurationStoreOutsideChange, AnEditedBackupIsUsedWhenThePrimaryIsDamagedToo)
{
    Folders t;
    ConfigurationStore& store = t.store();
    const QString& primary = t.primary;
    const QString& backup = t.backup;
    const auto load = [&] { return t.load(); };
    awaitTask(store.saveConfiguration(named({QStringLiteral("One")})));
    ASSERT_EQ(load().desktops.size(), 1);
    const AppConfiguration backupEdit = named({QStringLiteral("From backup")});
    writeFile(backup, text(backupEdit));
    writeFile(primary, "{");
    EXPECT_EQ(load(), backupEdit);
    const QList<ConfigurationStore::SetAsideFile> setAside = store.takeSetAsideFiles();
    ASSERT_EQ(setAside.size(), 1);
    EXPECT_EQ(readFile(setAside.front().setAsidePath), "{");
}

namespace {

QStringList keptCopies(const Folders& t)
{
    return QDir(t.folder).entryList({QStringLiteral("configuration.json.edited-*")}, QDir::Files);
}

struct OverlapCase {
    const char* name;
    // What the other program changes in the document the store last saved.
    std::function<void(AppConfiguration&)> outside;
    // What the update then changes, on what the store took in.
    std::function<void(AppConfiguration&)> update;
    // The key path of a value both changed, when the outside edit must be kept as a copy.
    const char* overwritten;
    // Whether importing the document the update makes writes over some of the outside edit.
    bool importOverwrites;
};

} // namespace

// An update (a keystroke in Settings, a capture) or an import made right after another program
// changed the primary: every value that program wrote is either in what the store saves, or the
// file as that program left it is kept byte for byte as a copy and reported with the key path.
TEST(ConfigurationStoreOutsideChange, AnEditWrittenOverByTheNextChangeIsKeptAsACopy)
{
    const auto rename = [](int index, const char* name) {
        return [index, name](AppConfiguration& c) { c.desktops[index].name = QString::fromUtf8(name); };
    };
    const auto command = [](const char* text) {
        return [text](AppConfiguration& c) { c.desktops[0].customActions[0].command = QString::fromUtf8(text); };
    };
    const CustomActionConfiguration handAction = makeAction(QStringLiteral("Hand"), QStringLiteral("echo h"));
    const CustomActionConfiguration typedAction = makeAction(QStringLiteral("Typed"), QStringLiteral("echo t"));
    const DesktopConfiguration handDesktop = makeDesktop(QStringLiteral("Hand"));
    const OverlapCase cases[] = {
        {"same desktop name", rename(1, "HANDEDIT"), rename(1, "Two typed"), "desktops[1].name", true},
        {"other desktop's name", rename(1, "HANDEDIT"), rename(0, "One typed"), nullptr, true},
        {"same value both ways", rename(1, "Same"), rename(1, "Same"), nullptr, false},
        {"same command", command("echo hand"), command("echo typed"), "desktops[0].customActions[0].command", true},
        {"command, then the action's name", command("echo hand"),
         [](AppConfiguration& c) { c.desktops[0].customActions[0].name = QStringLiteral("Typed"); }, nullptr, true},
        {"an action added on both sides", [&](AppConfiguration& c) { c.desktops[0].customActions.append(handAction); },
         [&](AppConfiguration& c) { c.desktops[0].customActions.append(typedAction); }, nullptr, true},
        {"desktops reordered, then a command changed", [](AppConfiguration& c) { c.desktops.swapItemsAt(0, 1); },
         command("echo typed"), nullptr, false},
        {"where a desktop was last seen, then reconciled",
         [](AppConfiguration& c) { c.desktops[1].lastSeenGlobalOrder = 7; },
         [](AppConfiguration& c) { c.desktops[1].lastSeenGlobalOrder = 2; }, nullptr, false},
        {"a desktop renamed, then removed", rename(1, "HANDEDIT"),
         [](AppConfiguration& c) { c.desktops.removeAt(1); }, "desktops[1].name", true},
        {"a desktop added, then removed", [&](AppConfiguration& c) { c.desktops.append(handDesktop); },
         [](AppConfiguration& c) { c.desktops.removeLast(); }, "desktops[2]", true},
        {"a desktop removed, then another renamed", [](AppConfiguration& c) { c.desktops.removeAt(0); },
         rename(0, "Two typed"), nullptr, true},
    };
    const auto ways = {"edited in place", "replaced by rename", "made a link"};
    for (const OverlapCase& overlap : cases) {
        for (const std::string way : ways) {
            for (const bool import : {false, true}) {
                SCOPED_TRACE(std::string(overlap.name) + ", " + way + (import ? ", import" : ", update"));
                Folders t;
                const AppConfiguration original = named({QStringLiteral("One"), QStringLiteral("Two")});
                awaitTask(t.store().saveConfiguration(original));
                ASSERT_EQ(t.load(), original);

                AppConfiguration edited = original;
                overlap.outside(edited);
                const QByteArray written = text(edited);
                if (way == "edited in place") {
                    writeFile(t.primary, written);
                } else if (way == "replaced by rename") {
                    replaceByRename(t.primary, written);
                } else {
                    writeFile(t.elsewhere + QStringLiteral("/linked.json"), written);
                    makeLink(t.elsewhere + QStringLiteral("/linked.json"), t.primary);
                }

                AppConfiguration expected = edited;
                overlap.update(expected);
                AppConfiguration result;
                if (import) {
                    // The same change, made by importing the whole document.
                    AppConfiguration document = original;
                    overlap.update(document);
                    result = awaitTask(t.store().importConfiguration(text(document)));
                    expected = document;
                } else {
                    result = awaitTask(t.store().updateConfiguration(overlap.update));
                }
                EXPECT_EQ(result, expected);
                EXPECT_EQ(ConfigurationStore::decodeConfiguration(readFile(t.primary)), expected);
                if (way == "made a link") {
                    EXPECT_TRUE(QFileInfo(t.primary).isSymLink());
                }

                const QList<ConfigurationStore::SetAsideFile> copies = t.store().takeKeptCopies();
                // An import replaces the whole document: whatever the edit changed that the imported one
                // lacks is written over.
                const bool keptExpected = import ? overlap.importOverwrites : overlap.overwritten != nullptr;
                if (!keptExpected) {
                    EXPECT_TRUE(copies.isEmpty());
                    EXPECT_TRUE(keptCopies(t).isEmpty());
                    continue;
                }
                ASSERT_EQ(copies.size(), 1);
                EXPECT_EQ(copies.front().originalPath, t.primary);
                EXPECT_EQ(readFile(copies.front().setAsidePath), written);
                EXPECT_EQ(keptCopies(t).size(), 1);
                if (overlap.overwritten && !import) {
                    EXPECT_TRUE(copies.front().reason.contains(QString::fromUtf8(overlap.overwritten)))
                        << copies.front().reason.toStdString();
                }
                // Kept once: the next change starts from what the store saved.
                awaitTask(t.store().updateConfiguration([](AppConfiguration& c) { c.desktops.clear(); }));
                EXPECT_TRUE(t.store().takeKeptCopies().isEmpty());
            }
        }
    }
}

namespace {

// A store that lets another program change the files once, while its save's new primary is
// written and waits to replace the file.
class RacedStore : public ConfigurationStore {
public:
    using ConfigurationStore::ConfigurationStore;
    std::function<void()> whileSaving;

protected:
    void primaryPrepared() override
    {
        if (whileSaving) {
            std::exchange(whileSaving, nullptr)();
        }
    }
};

} // namespace

// An edit that lands while a save writes its new file (between the save's look at the file and
// its replacement) is never written over unread: it is used with the change made on it, or kept
// byte for byte beside the file and reported; a damaged one is set aside.
TEST(ConfigurationStoreOutsideChange, AnEditMadeWhileASaveWritesIsUsedOrKept)
{
    struct Edit {
        const char* name;
        // Changes the primary; returns what the user wrote (empty for a removal).
        std::function<QByteArray(Folders&)> apply;
        bool usable;
    };
    const auto renamed = [](Folders& t, const QByteArray& to) {
        QByteArray data = readFile(t.primary);
        data.replace("\"Two\"", to);
        return data;
    };
    const Edit edits[] = {
        {"edited in place", [&](Folders& t) {
             const QByteArray data = renamed(t, "\"HANDEDIT\"");
             writeFile(t.primary, data);
             return data;
         }, true},
        {"edited in place to the same size", [&](Folders& t) {
             const QByteArray data = renamed(t, "\"Owt\"");
             writeFile(t.primary, data);
             return data;
         }, true},
        {"replaced by rename", [&](Folders& t) {
             const QByteArray data = renamed(t, "\"HANDEDIT\"");
             replaceByRename(t.primary, data);
             return data;
         }, true},
        {"made a link", [&](Folders& t) {
             const QByteArray data = renamed(t, "\"HANDEDIT\"");
             writeFile(t.elsewhere + QStringLiteral("/linked.json"), data);
             makeLink(t.elsewhere + QStringLiteral("/linked.json"), t.primary);
             return data;
         }, true},
        {"a typo", [&](Folders& t) {
             QByteArray data = renamed(t, "\"HANDEDIT\"");
             data.replace("\"command\":", "\"workingDirectroy\": \"/srv/app\", \"command\":");
             writeFile(t.primary, data);
             return data;
         }, false},
        {"deleted", [](Folders& t) {
             QFile::remove(t.primary);
             return QByteArray();
         }, false},
    };
    enum class Trigger { update, import, save };
    for (const Edit& edit : edits) {
        for (const Trigger trigger : {Trigger::update, Trigger::import, Trigger::save}) {
            SCOPED_TRACE(std::string(edit.name) + " " + std::to_string(int(trigger)));
            Folders t;
            const AppConfiguration original = named({QStringLiteral("One"), QStringLiteral("Two")});
            RacedStore store(t.primary, t.backup);
            awaitTask(store.saveConfiguration(original));
            QByteArray written;
            store.whileSaving = [&] { written = edit.apply(t); };

            const DesktopConfiguration added = makeDesktop(QStringLiteral("Added"));
            AppConfiguration replacement = named({QStringLiteral("Other")});
            AppConfiguration result;
            if (trigger == Trigger::update) {
                result = awaitTask(store.updateConfiguration([&](AppConfiguration& c) { c.desktops.append(added); }));
            } else if (trigger == Trigger::import) {
                result = awaitTask(store.importConfiguration(text(replacement)));
            } else {
                awaitTask(store.saveConfiguration(replacement));
                result = replacement;
            }
            ASSERT_FALSE(store.whileSaving) << "the edit was made";
            const AppConfiguration saved = ConfigurationStore::decodeConfiguration(readFile(t.primary));
            EXPECT_EQ(saved, result);
            if (written.isEmpty()) {
                continue;
            }
            if (edit.usable && trigger == Trigger::update) {
                // Used: the change was made on top of the edit.
                AppConfiguration expected = ConfigurationStore::decodeConfiguration(written);
                expected.desktops.append(added);
                EXPECT_EQ(saved, expected);
            } else {
                // Written over by the whole new document, or unusable: kept as the user left it.
                EXPECT_TRUE(t.keptInFolder(written)) << QDir(t.folder).entryList().join(u' ').toStdString();
                EXPECT_EQ(store.takeKeptCopies().size() + store.takeSetAsideFiles().size(), 1);
            }
        }
    }
}

namespace {

// What the user last wrote to one file since the store's previous operation.
struct UserWrite {
    enum Kind { none, valid, invalid, deleted } kind = none;
    AppConfiguration configuration;
    QByteArray bytes;
};

} // namespace

// Outside edits, replacements, links, removals and damage of both files, interleaved at random with
// loads, updates and imports. Each operation's answer is compared with a plain model of what the
// user last wrote; everything the user wrote that the model does not use must be kept in a file of
// the folder. The seed is printed: VARNULO_OUTSIDE_CHANGE_SEED=<seed> replays one run.
TEST(ConfigurationStoreOutsideChange, RandomOutsideChangesAreUsedOrKept)
{
    const QByteArray seedText = qgetenv("VARNULO_OUTSIDE_CHANGE_SEED");
    const std::vector<unsigned> seeds = seedText.isEmpty() ? std::vector<unsigned>{1, 2, 3, 4} : std::vector<unsigned>{seedText.toUInt()};
    for (const unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Folders t;
        std::mt19937 random(seed);
        int counter = 0;
        const auto fresh = [&] { return named({QStringLiteral("U%1").arg(++counter)}); };

        // The model: what the store answers from, and what the backup file holds as the store
        // last left it (none: no backup file).
        AppConfiguration cached = t.load();
        std::optional<AppConfiguration> backupHolds = cached;
        UserWrite primaryWrite;
        UserWrite backupWrite;
        QList<QByteArray> mustBeKept;
        qsizetype copiesKept = 0;
        std::optional<QByteArray> outsideEdit;

        for (int step = 0; step < 120; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const unsigned choice = random() % 12;
            if (choice < 7) {
                // Another program changes a file.
                const bool onPrimary = random() % 3 != 0;
                const QString path = onPrimary ? t.primary : t.backup;
                UserWrite& write = onPrimary ? primaryWrite : backupWrite;
                switch (random() % 6) {
                case 0:
                case 1: {
                    write = {UserWrite::valid, fresh(), {}};
                    write.bytes = text(write.configuration);
                    if (random() % 2) {
                        writeFile(path, write.bytes);
                    } else {
                        replaceByRename(path, write.bytes);
                    }
                    break;
                }
                case 2: {
                    write = {UserWrite::valid, fresh(), {}};
                    write.bytes = text(write.configuration);
                    const QString target = t.elsewhere + QStringLiteral("/linked-%1").arg(counter);
                    writeFile(target, write.bytes);
                    makeLink(target, path);
                    break;
                }
                case 3:
                    write = {UserWrite::invalid, {}, random() % 2 ? withTypo(fresh()) : QByteArray("{\"schemaVersion\": 1,")};
                    writeFile(path, write.bytes);
                    break;
                case 4:
                    if (QFile::remove(path)) {
                        write = {UserWrite::deleted, {}, {}};
                    }
                    break;
                case 5:
                    // Touched: the same text, a new modification time.
                    ::utime(QFile::encodeName(path).constData(), nullptr);
                    break;
                }
                continue;
            }

            // The store's next operation: what it must start from.
            AppConfiguration base = cached;
            const bool primaryUnusable = primaryWrite.kind == UserWrite::invalid || primaryWrite.kind == UserWrite::deleted;
            if (primaryWrite.kind == UserWrite::valid) {
                base = primaryWrite.configuration;
            } else if (primaryUnusable) {
                // Taken in as at the first load: the backup as it is now decides.
                UserWrite backupFile = backupWrite;
                if (backupFile.kind == UserWrite::none) {
                    backupFile.kind = backupHolds ? UserWrite::valid : UserWrite::deleted;
                    backupFile.configuration = backupHolds.value_or(AppConfiguration());
                }
                if (primaryWrite.kind == UserWrite::invalid) {
                    mustBeKept.append(primaryWrite.bytes);
                }
                if (backupFile.kind == UserWrite::invalid) {
                    mustBeKept.append(backupFile.bytes);
                }
                if (primaryWrite.kind == UserWrite::deleted && backupFile.kind == UserWrite::deleted) {
                    base = AppConfiguration(); // neither file: both written afresh
                    backupHolds = base;
                } else if (backupFile.kind == UserWrite::valid) {
                    base = backupFile.configuration; // restored to both files
                    backupHolds = base;
                } else {
                    base = AppConfiguration(); // both set aside
                    backupHolds.reset();
                }
            }
            if (!primaryUnusable && backupWrite.kind != UserWrite::none) {
                // Read only as a fallback: an edit of it is set aside, a removal leaves none.
                if (backupWrite.kind != UserWrite::deleted) {
                    mustBeKept.append(backupWrite.bytes);
                }
                backupHolds.reset();
            }
            // The last usable primary another program wrote: until a change writes over it (then its
            // text is kept) or another change of the file replaces it.
            if (primaryWrite.kind != UserWrite::none) {
                outsideEdit = primaryWrite.kind == UserWrite::valid ? std::optional(primaryWrite.bytes) : std::nullopt;
            }
            primaryWrite = {};
            backupWrite = {};

            AppConfiguration answer;
            switch (random() % 3) {
            case 0:
                answer = t.load();
                ASSERT_EQ(answer, base);
                cached = base;
                break;
            case 1: {
                const DesktopConfiguration added = makeDesktop(QStringLiteral("S%1").arg(++counter));
                // Either adds to what the other program wrote, or writes over a name it wrote.
                const bool renames = random() % 2 && !base.desktops.isEmpty();
                std::function<void(AppConfiguration&)> change = [&](AppConfiguration& configuration) {
                    configuration.desktops.append(added);
                };
                if (renames) {
                    change = [&](AppConfiguration& configuration) { configuration.desktops[0].name = added.name; };
                }
                answer = awaitTask(t.store().updateConfiguration(change));
                change(base);
                ASSERT_EQ(answer, base);
                if (renames && outsideEdit) {
                    mustBeKept.append(*std::exchange(outsideEdit, std::nullopt));
                    ++copiesKept;
                }
                cached = base;
                backupHolds = base;
                break;
            }
            case 2: {
                const AppConfiguration imported = fresh();
                answer = awaitTask(t.store().importConfiguration(text(imported)));
                ASSERT_EQ(answer, imported);
                if (outsideEdit) {
                    mustBeKept.append(*std::exchange(outsideEdit, std::nullopt));
                    ++copiesKept;
                }
                cached = imported;
                backupHolds = imported;
                break;
            }
            }
            ASSERT_EQ(keptCopies(t).size(), copiesKept);
            for (const QByteArray& kept : std::as_const(mustBeKept)) {
                ASSERT_TRUE(t.keptInFolder(kept)) << kept.toStdString();
            }
        }
        // Whatever the store last answered is what a new store reads, unless the user wrote since.
        if (primaryWrite.kind == UserWrite::none && backupWrite.kind == UserWrite::none) {
            t.restartStore();
            EXPECT_EQ(t.load(), cached);
        }
    }
}

namespace {

// A store whose first wait for a file that another program is still writing lets that program take
// its next step, so the step lands while the store waits however loaded the machine is; and whose
// save can let the program start while the new primary waits to replace the file.
class SettlingStore : public ConfigurationStore {
public:
    using ConfigurationStore::ConfigurationStore;
    std::function<void()> whileSaving;
    std::function<void()> whileWaiting;
    int waits = 0;

protected:
    void primaryPrepared() override
    {
        if (whileSaving) {
            std::exchange(whileSaving, nullptr)();
        }
    }
    void waitForChangingFile(const QString& path, std::chrono::milliseconds duration) override
    {
        ++waits;
        if (whileWaiting) {
            std::exchange(whileWaiting, nullptr)();
        }
        ConfigurationStore::waitForChangingFile(path, duration);
    }
};

// How another program writes a file in two steps, with a gap between them.
enum class WriteWay { inPlace, byRename, linkTarget };

const char* nameOf(WriteWay way)
{
    switch (way) {
    case WriteWay::inPlace: return "in place";
    case WriteWay::byRename: return "by rename";
    case WriteWay::linkTarget: return "in place, the file a link leads to";
    }
    return "";
}

struct GapWrite {
    WriteWay way;
    QString file; // the file written: the path, or the one its link leads to
    QByteArray text;

    // In place the file is cut to nothing; by rename the new text waits beside it.
    void cut() const
    {
        if (way == WriteWay::byRename) {
            writeFile(file + QStringLiteral(".new"), text);
        } else {
            writeFile(file, QByteArray());
        }
    }
    void finish() const
    {
        if (way == WriteWay::byRename) {
            ASSERT_EQ(::rename(QFile::encodeName(file + QStringLiteral(".new")).constData(), QFile::encodeName(file).constData()), 0);
            return;
        }
        // Into the file as cut, through the descriptor an editor keeps: no second truncation.
        QFile handle(file);
        ASSERT_TRUE(handle.open(QIODevice::WriteOnly | QIODevice::Append));
        ASSERT_EQ(handle.write(text), text.size());
    }
};

QStringList setAsideNames(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files | QDir::System);
}

} // namespace

// Another program writes configuration.json or its backup in two steps (in place: cut to nothing,
// then the text; by rename; the file a link leads to, in place), and the store looks in between: at
// a capture's or the settings window's load, an update, a save in progress, an import, a start.
// What the user wrote is used once it is whole (or, for the backup while the primary is in use,
// kept whole beside it as for any edit of the backup), never set aside for having been caught half
// written, and never written over.
TEST(ConfigurationStoreOutsideChange, AFileCaughtWhileAnotherProgramWritesItIsReadOnceWhole)
{
    enum class Moment { load, update, duringSave, import, start };
    const auto momentName = [](Moment moment) {
        switch (moment) {
        case Moment::load: return "a load";
        case Moment::update: return "an update";
        case Moment::duringSave: return "a save under way";
        case Moment::import: return "an import";
        case Moment::start: return "a start";
        }
        return "";
    };
    const AppConfiguration original = named({QStringLiteral("One"), QStringLiteral("Two")});
    AppConfiguration edited = original;
    edited.desktops[1].name = QStringLiteral("HANDEDIT");
    const AppConfiguration imported = named({QStringLiteral("Imported")});
    const DesktopConfiguration added = makeDesktop(QStringLiteral("Added"));

    for (const bool onBackup : {false, true}) {
        for (const WriteWay way : {WriteWay::inPlace, WriteWay::byRename, WriteWay::linkTarget}) {
            for (const Moment moment : {Moment::load, Moment::update, Moment::duringSave, Moment::import, Moment::start}) {
                SCOPED_TRACE(std::string(onBackup ? "backup" : "primary") + " written " + nameOf(way) + ", caught by "
                             + momentName(moment));
                Folders t;
                const QString path = onBackup ? t.backup : t.primary;
                GapWrite write{way, path, text(edited)};
                if (way == WriteWay::linkTarget) {
                    write.file = t.elsewhere + QStringLiteral("/linked.json");
                    writeFile(write.file, text(original));
                    makeLink(write.file, path);
                }
                auto store = std::make_unique<SettlingStore>(t.primary, t.backup);
                awaitTask(store->saveConfiguration(original));
                ASSERT_EQ(awaitTask(store->loadConfiguration()), original);

                bool finished = false;
                const auto finish = [&] {
                    write.finish();
                    finished = true;
                };
                store->whileWaiting = finish;
                if (moment == Moment::duringSave) {
                    store->whileSaving = [&] { write.cut(); };
                } else {
                    write.cut();
                }
                if (moment == Moment::start) {
                    store = std::make_unique<SettlingStore>(t.primary, t.backup);
                    store->whileWaiting = finish;
                }
                // A rename puts the new text in place only after the operation.
                AppConfiguration expected = onBackup || way == WriteWay::byRename ? original : edited;
                switch (moment) {
                case Moment::load:
                case Moment::start:
                    EXPECT_EQ(awaitTask(store->loadConfiguration()), expected);
                    break;
                case Moment::update:
                case Moment::duringSave:
                    expected.desktops.append(added);
                    EXPECT_EQ(awaitTask(store->updateConfiguration([&](AppConfiguration& c) { c.desktops.append(added); })),
                              expected);
                    break;
                case Moment::import:
                    expected = imported;
                    EXPECT_EQ(awaitTask(store->importConfiguration(text(imported))), expected);
                    break;
                }
                // A file cut in place is waited for; a rename never shows a partial file, and a
                // file nobody writes costs no wait.
                EXPECT_EQ(finished, way != WriteWay::byRename);
                if (way == WriteWay::byRename) {
                    EXPECT_EQ(store->waits, 0);
                    write.finish();
                }
                // The next operation, as the next capture would make it.
                const AppConfiguration next = awaitTask(store->updateConfiguration([](AppConfiguration&) {}));
                // Renamed into place after the operation: used from the next one on.
                EXPECT_EQ(next, !onBackup && way == WriteWay::byRename ? edited : expected);
                if (!onBackup) {
                    EXPECT_EQ(QFileInfo(path).isSymLink(), way == WriteWay::linkTarget);
                } else if (way == WriteWay::linkTarget) {
                    // Set aside is the link; the file it leads to keeps the user's text.
                    EXPECT_EQ(readFile(write.file), text(edited));
                }

                const QList<ConfigurationStore::SetAsideFile> setAside = store->takeSetAsideFiles();
                if (onBackup) {
                    // An edit of the backup while the primary is in use is kept whole, beside it.
                    ASSERT_EQ(setAside.size(), 1);
                    EXPECT_EQ(setAside.front().originalPath, t.backup);
                    EXPECT_EQ(readFile(setAside.front().setAsidePath), text(edited));
                } else {
                    EXPECT_TRUE(setAside.isEmpty()) << setAside.front().reason.toStdString();
                    EXPECT_TRUE(setAsideNames(t.folder).isEmpty());
                    EXPECT_TRUE(setAsideNames(t.elsewhere).isEmpty());
                    // Used, or, where an import wrote over it, kept as a copy.
                    const QString holder = way == WriteWay::linkTarget ? write.file : t.primary;
                    if (moment == Moment::import) {
                        EXPECT_TRUE(t.keptInFolder(text(edited)));
                    } else {
                        EXPECT_EQ(ConfigurationStore::decodeConfiguration(readFile(holder)).desktops.at(1).name,
                                  QStringLiteral("HANDEDIT"));
                    }
                }
            }
        }
    }
}

// An update that validation refuses (an emptied command) right after another program changed the
// same value saves nothing, so it writes over nothing: no copy is kept and none is reported. The
// edit stays pending, and the next update that does write over it keeps the copy.
TEST(ConfigurationStoreOutsideChange, AnUpdateRefusedByValidationKeepsNoCopy)
{
    Folders t;
    const AppConfiguration original = named({QStringLiteral("One"), QStringLiteral("Two")});
    awaitTask(t.store().saveConfiguration(original));
    ASSERT_EQ(t.load(), original);
    AppConfiguration edited = original;
    edited.desktops[0].customActions[0].command = QStringLiteral("echo hand");
    writeFile(t.primary, text(edited));

    const auto setCommand = [](const QString& command) {
        return [command](AppConfiguration& c) { c.desktops[0].customActions[0].command = command; };
    };
    EXPECT_THROW(awaitTask(t.store().updateConfiguration(setCommand(QStringLiteral(" ")))), ConfigurationStoreError);
    EXPECT_TRUE(t.store().takeKeptCopies().isEmpty());
    EXPECT_TRUE(keptCopies(t).isEmpty());
    EXPECT_EQ(readFile(t.primary), text(edited));

    AppConfiguration typed = edited;
    setCommand(QStringLiteral("echo typed"))(typed);
    EXPECT_EQ(awaitTask(t.store().updateConfiguration(setCommand(QStringLiteral("echo typed")))), typed);
    const QList<ConfigurationStore::SetAsideFile> copies = t.store().takeKeptCopies();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readFile(copies.front().setAsidePath), text(edited));
    EXPECT_TRUE(copies.front().reason.contains(QStringLiteral("desktops[0].customActions[0].command")));
}
