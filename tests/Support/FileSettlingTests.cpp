/*
 * Tests for FileSettling, which decides whether a file that changed moments ago should be waited
 * on before it is read. remainingQuiet reports how much of the quiet period is left for a path.
 * nextWait, on an object made at a first look, gives the next wait, or none once nothing needs
 * waiting for or once longestWait has passed since that look. The cases cover empty, old,
 * future-dated, linked, missing, FIFO and folder paths.
 */
#include "Support/FileSettling.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace varnulo;
using namespace std::chrono_literals;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Sets the file's modification time `offset` from now.
void dated(const QString& path, std::chrono::seconds offset)
{
    // Whole seconds from time() with zero nanoseconds, and the same stamp goes to both access and
    // modification time; a flags value of 0 makes utimensat follow a symbolic link.
    const timespec when{::time(nullptr) + offset.count(), 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

// Only a regular file changed less than the quiet period ago is waited for, through links; the wait
// never outlasts the bound, also for a time ahead of the clock.
TEST(FileSettling, OnlyARegularFileChangedMomentsAgoIsWaitedFor)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path, const QString& elsewhere)> make;
        // waited is what both remainingQuiet and nextWait must report for the case.
        bool waited;
    };
    const Case cases[] = {
        {"cut to nothing just now", [](const QString& path, const QString&) { writeFile(path, {}); }, true},
        {"written ten seconds ago", [](const QString& path, const QString&) {
             writeFile(path, "{");
             dated(path, -10s);
         }, false},
        {"dated ahead of the clock", [](const QString& path, const QString&) {
             writeFile(path, {});
             // A time an hour ahead still counts as just changed; the check against longestWait
             // below keeps the wait from growing with the offset.
             dated(path, 3600s);
         }, true},
        {"a link to a file cut just now", [](const QString& path, const QString& elsewhere) {
             writeFile(elsewhere, {});
             // The link itself is new, but the target's time decides: this target was written just
             // now, while in the next case the target is old and nothing is waited for.
             ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData()), 0);
         }, true},
        {"a link made just now to a file written long ago", [](const QString& path, const QString& elsewhere) {
             writeFile(elsewhere, "{");
             dated(elsewhere, -10s);
             ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData()), 0);
         }, false},
        {"nothing there", [](const QString&, const QString&) {}, false},
        {"a FIFO made just now", [](const QString& path, const QString&) {
             // A FIFO or folder made just now is not waited for, since only regular files are.
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         }, false},
        {"a folder made just now", [](const QString& path, const QString&) { ASSERT_TRUE(QDir().mkpath(path)); }, false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // A fresh folder for each case keeps one case's file or link from affecting the next.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("file"));
        entry.make(path, folder.filePath(QStringLiteral("elsewhere")));
        const std::chrono::milliseconds remaining = FileSettling::remainingQuiet(path);
        // A new FileSettling for each case makes this its first look, so its bound has only just
        // started.
        const std::optional<std::chrono::milliseconds> wait = FileSettling(path).nextWait();
        EXPECT_EQ(remaining > 0ms, entry.waited);
        EXPECT_EQ(wait.has_value(), entry.waited);
        if (wait) {
            // Even the future-dated case must stay within the bound.
            EXPECT_LE(*wait, FileSettling::longestWait);
        }
    }
}

// A file that keeps changing is judged once the bound has passed since the first look.
TEST(FileSettling, TheWaitEndsAtTheBound)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("file"));
    writeFile(path, {});
    const FileSettling settling(path);
    // After sleeping past longestWait, the rewrite makes the file fresh again by remainingQuiet,
    // yet the object made before the sleep has already used up its bound.
    std::this_thread::sleep_for(FileSettling::longestWait + 50ms);
    writeFile(path, {}); // changed again just now
    ASSERT_GT(FileSettling::remainingQuiet(path), 0ms);
    EXPECT_EQ(settling.nextWait(), std::nullopt);
}
