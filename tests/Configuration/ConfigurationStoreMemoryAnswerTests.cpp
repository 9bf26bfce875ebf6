/*
 * A test that a load made while the store is idle returns an already finished task, equal to the
 * last save, and opens neither file. After each of seven outside changes to the primary or the
 * backup, the next load must suspend and answer what the files now hold. OpenCounter counts opens
 * through inotify watches on both files, and it is drained once after five loads. named builds the
 * saved document, and FileChange pairs each change with whether the reloaded primary carries the
 * edit.
 */
#include "Configuration/ConfigurationStore.h"
#include "ConfigurationFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <utime.h>

using namespace varnulo;
using namespace varnulo::test;
using varnulo::test::files::readFile;
using varnulo::test::files::replaceByRename;
using varnulo::test::files::writeFile;

namespace {

// Counts the opens of the files the paths lead to now.
class OpenCounter {
public:
    // A non-blocking descriptor makes read fail once the queue is empty, which ends take's loop.
    explicit OpenCounter(const QStringList& paths) : m_descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const QString& path : paths) {
            // Watches only opens. A watch is bound to the file the path reaches now, not to the
            // name.
            m_watching = m_descriptor >= 0 && ::inotify_add_watch(m_descriptor, QFile::encodeName(path).constData(), IN_OPEN) >= 0;
        }
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;
    ~OpenCounter() { ::close(m_descriptor); }

    bool watching() const { return m_watching; }
    int take()
    {
        int opens = 0;
        // Aligned so the cast to inotify_event below is valid.
        alignas(inotify_event) char buffer[4096];
        // One read can return several events, so reads repeat until none is left.
        for (ssize_t count; (count = ::read(m_descriptor, buffer, sizeof buffer)) > 0;) {
            for (ssize_t offset = 0; offset < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                // Each record is the fixed header plus len bytes of name, and len is zero for a
                // watch on a file itself.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    int m_descriptor;
    bool m_watching = false;
};

// One desktop per name, each with one action. For example, One gives desktop One with action "One
// action" running "echo One".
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

struct FileChange {
    const char* name;
    std::function<void(const QString& primary, const QString& backup)> apply;
    // Whether the primary that the next load answers holds the edit.
    bool edited;
};

} // namespace

// A load with the store idle answers from memory on the caller's thread, with no round trip to the
// store's thread and no file read, while neither file's status and events show a change since the
// store wrote them; after any change to either file, in any way, the load goes to the store's
// thread and answers what the files now hold.
TEST(ConfigurationStoreMemoryAnswer, ALoadAnswersFromMemoryOnlyWhileNeitherFileChanged)
{
    QTemporaryDir root;
    struct statfs fileSystem {};
    // Reads the type of the file system holding the temporary folders. The folders made below
    // share the same default location.
    ASSERT_EQ(::statfs(QFile::encodeName(root.path()).constData(), &fileSystem), 0);
    const auto type = static_cast<long>(fileSystem.f_type);
    if (type != EXT4_SUPER_MAGIC && type != TMPFS_MAGIC && type != XFS_SUPER_MAGIC && type != BTRFS_SUPER_MAGIC) {
        GTEST_SKIP() << "the temporary folder's file system may keep times coarsely or another machine's";
    }
    const AppConfiguration original = named({QStringLiteral("One"), QStringLiteral("Two")});
    // Desktop 2 renamed to a name of the same length.
    const QByteArray editedText = ConfigurationStore::encodeConfiguration(original).replace("\"Two\"", "\"Owt\"");
    // The expected result is decoded from the exact bytes written, so it matches what the store
    // will parse.
    const AppConfiguration edited = ConfigurationStore::decodeConfiguration(editedText);
    const FileChange changes[] = {
        {"primary edited in place, same size", [&](const QString& primary, const QString&) { writeFile(primary, editedText); }, true},
        {"primary touched", [](const QString& primary, const QString&) { ::utime(QFile::encodeName(primary).constData(), nullptr); },
         false},
        {"primary replaced by rename", [&](const QString& primary, const QString&) { replaceByRename(primary, editedText); }, true},
        {"primary deleted", [](const QString& primary, const QString&) { QFile::remove(primary); }, false},
        {"primary made a link", [&](const QString& primary, const QString&) {
             const QString target = primary + QStringLiteral(".kept");
             writeFile(target, editedText);
             QFile::remove(primary);
             // A fatal assertion inside this lambda returns only from the lambda.
             ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(primary).constData()), 0);
         }, true},
        {"backup rewritten with the same text", [](const QString&, const QString& backup) { writeFile(backup, readFile(backup)); },
         false},
        {"backup deleted", [](const QString&, const QString& backup) { QFile::remove(backup); }, false},
    };
    for (const FileChange& change : changes) {
        SCOPED_TRACE(change.name);
        // A new folder and store for each change, so each one starts from a single save.
        QTemporaryDir folder;
        const QString primary = folder.path() + QStringLiteral("/configuration.json");
        const QString backup = folder.path() + QStringLiteral("/configuration.backup.json");
        ConfigurationStore store(primary, backup);
        awaitTask(store.saveConfiguration(original));
        // Created after the save, so the save's own opens are not counted.
        OpenCounter opens({primary, backup});
        ASSERT_TRUE(opens.watching());
        for (int load = 0; load < 5; ++load) {
            QCoro::Task<AppConfiguration> answer = store.loadConfiguration();
            // isReady being true means the load finished without suspending.
            EXPECT_TRUE(answer.isReady()) << "load " << load << " waited for the store's thread";
            EXPECT_EQ(awaitTask(std::move(answer)), original);
        }
        // take also empties the queue, so only opens made after this point remain.
        EXPECT_EQ(opens.take(), 0);

        change.apply(primary, backup);
        QCoro::Task<AppConfiguration> answer = store.loadConfiguration();
        // The first load after the change must suspend rather than answer from memory.
        EXPECT_FALSE(answer.isReady()) << "the load answered from memory after the change";
        // Changes that leave the primary's text unedited (a touch, a deletion, a backup change)
        // must still answer the original.
        EXPECT_EQ(awaitTask(std::move(answer)), change.edited ? edited : original);
    }
}
