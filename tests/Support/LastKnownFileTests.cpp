#include "Support/LastKnownFile.h"

#include "Support/RegularFileReader.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <utime.h>

using namespace varnulo;
using test::files::replaceByRename;
using test::files::writeFile;

namespace {

constexpr qint64 bound = 1024 * 1024;

void link(const QString& target, const QString& path)
{
    ::unlink(QFile::encodeName(path).constData());
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
}

struct ChangeCase {
    const char* name;
    std::function<void(const QString& folder, const QString& path)> change;
    bool changed;
    // Nothing is left to read at the path.
    bool removes = false;
};

// Every way another program can leave the file that held `text`.
std::vector<ChangeCase> everyChange(const QByteArray& text, const QByteArray& sameSize)
{
    return {
        {"nothing", [](const QString&, const QString&) {}, false},
        {"touched", [](const QString&, const QString& path) { ::utime(QFile::encodeName(path).constData(), nullptr); }, false},
        {"made read-only", [](const QString&, const QString& path) { ::chmod(QFile::encodeName(path).constData(), 0400); }, false},
        {"rewritten with the same text", [=](const QString&, const QString& path) { writeFile(path, text); }, false},
        {"replaced by rename with the same text", [=](const QString&, const QString& path) { replaceByRename(path, text); }, false},
        {"edited in place, same size", [=](const QString&, const QString& path) { writeFile(path, sameSize); }, true},
        {"edited in place, times put back",
         [=](const QString&, const QString& path) {
             struct stat before {};
             ::stat(QFile::encodeName(path).constData(), &before);
             writeFile(path, sameSize);
             const struct utimbuf times {before.st_atime, before.st_mtime};
             ::utime(QFile::encodeName(path).constData(), &times);
         },
         true},
        {"replaced by rename", [=](const QString&, const QString& path) { replaceByRename(path, sameSize); }, true},
        {"deleted", [](const QString&, const QString& path) { QFile::remove(path); }, true, true},
        {"deleted and put back", [=](const QString&, const QString& path) {
             QFile::remove(path);
             writeFile(path, text);
         }, false},
        {"deleted and another put back", [=](const QString&, const QString& path) {
             QFile::remove(path);
             writeFile(path, sameSize);
         }, true},
        {"made a link to the same text", [=](const QString& folder, const QString& path) {
             writeFile(folder + QStringLiteral("/kept"), text);
             link(folder + QStringLiteral("/kept"), path);
         }, false},
        {"made a link to another text", [=](const QString& folder, const QString& path) {
             writeFile(folder + QStringLiteral("/kept"), sameSize);
             link(folder + QStringLiteral("/kept"), path);
         }, true},
        {"made a dangling link", [](const QString& folder, const QString& path) { link(folder + QStringLiteral("/none"), path); },
         true, true},
        {"replaced by a FIFO", [](const QString&, const QString& path) {
             QFile::remove(path);
             ::mkfifo(QFile::encodeName(path).constData(), 0600);
         }, true},
        {"replaced by a folder", [](const QString&, const QString& path) {
             QFile::remove(path);
             QDir().mkpath(path);
         }, true},
    };
}

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The latest of the times of the file a path leads to; none when there is none.
std::optional<qint64> latestTime(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return std::max(nanoseconds(info.st_mtim), nanoseconds(info.st_ctim));
}

// Until the clock the file system stamps changes with has passed every time of the file: from
// then on, any change moves its change time.
void waitForTheClockToPass(const QString& path)
{
    const std::optional<qint64> latest = latestTime(path);
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (!latest || nanoseconds(now) > *latest + 1000) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Counts the times a file is opened, by anyone, from its creation on.
class OpenCounter {
public:
    explicit OpenCounter(const QString& path)
        : m_descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        m_watching = m_descriptor >= 0 && ::inotify_add_watch(m_descriptor, QFile::encodeName(path).constData(), IN_OPEN) >= 0;
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;
    ~OpenCounter() { ::close(m_descriptor); }

    bool watching() const { return m_watching; }
    // The opens since the last call.
    int take()
    {
        int opens = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(m_descriptor, buffer, sizeof buffer);
            if (count <= 0) {
                return opens;
            }
            for (ssize_t offset = 0; offset < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_descriptor;
    bool m_watching = false;
};

// Writes `data` over the file as this program writes its files: a new file beside it, renamed
// into place; with `known`, the replacement is announced to it first. `meanwhile` runs between the
// rename and the moment `known` remembers the text.
void writeAsThisProgram(const QString& path, const QByteArray& data, LastKnownFile* known,
                        const std::function<void()>& meanwhile = {})
{
    const QFileInfo file(path);
    const QString temporary = file.absolutePath() + QStringLiteral("/.") + file.fileName() + QStringLiteral(".new.tmp");
    writeFile(temporary, data);
    if (known) {
        known->expectReplacement(path, temporary);
    }
    ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
    if (meanwhile) {
        meanwhile();
    }
    if (known) {
        known->remember(path, data);
    }
}

// Whether the file system of `folder` keeps times finely and stamps them with this machine's
// clock, so that a look can tell by status and events alone.
bool watchable(const QString& folder)
{
    struct statfs fileSystem {};
    if (::statfs(QFile::encodeName(folder).constData(), &fileSystem) != 0) {
        return false;
    }
    const auto type = static_cast<long>(fileSystem.f_type);
    return type == EXT4_SUPER_MAGIC || type == TMPFS_MAGIC || type == XFS_SUPER_MAGIC || type == BTRFS_SUPER_MAGIC;
}

} // namespace

// Every way another program can leave the file, checked right after the file was remembered (its
// times then cannot tell an edit apart, so the contents decide).
TEST(LastKnownFile, TellsEveryOutsideChangeFromTheSameText)
{
    const QByteArray text = "{\"a\": 1}\n";
    const QByteArray sameSize = "{\"a\": 2}\n";
    for (const ChangeCase& c : everyChange(text, sameSize)) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString path = root.path() + QStringLiteral("/file.json");
        writeFile(path, text);
        LastKnownFile known;
        known.remember(path, text);
        c.change(root.path(), path);
        EXPECT_EQ(known.changed(path, bound), c.changed);
        // Asked again, the answer stays: a file found unchanged is remembered anew.
        EXPECT_EQ(known.changed(path, bound), c.changed);
    }
}

TEST(LastKnownFile, AFileRememberedAsAbsentChangesWhenOneAppears)
{
    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/file.json");
    LastKnownFile known;
    EXPECT_TRUE(known.changed(path, bound)); // nothing known yet
    known.rememberCurrent(path, bound);
    EXPECT_FALSE(known.changed(path, bound));
    writeFile(path, "");
    EXPECT_TRUE(known.changed(path, bound));
    known.rememberCurrent(path, bound);
    EXPECT_FALSE(known.changed(path, bound));
    known.forget();
    EXPECT_TRUE(known.changed(path, bound));
}

TEST(LastKnownFile, AFileThatCannotBeReadIsTheSameUntilItsStatusChanges)
{
    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/file.json");
    writeFile(path, QByteArray(100, 'x'));
    LastKnownFile known;
    known.rememberCurrent(path, 10); // larger than the bound: known by its status only
    EXPECT_FALSE(known.changed(path, 10));
    writeFile(path, "{}");
    EXPECT_TRUE(known.changed(path, 10));
}

// Once the file's times are older than their resolution, an unchanged status is enough, and an
// edit that puts the modification time back still changes the change time.
TEST(LastKnownFile, ASettledFileIsJudgedByItsStatus)
{
    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/file.json");
    writeFile(path, "{\"a\": 1}\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    LastKnownFile known;
    known.rememberCurrent(path, bound);
    EXPECT_FALSE(known.changed(path, bound));

    struct stat before {};
    ::stat(QFile::encodeName(path).constData(), &before);
    writeFile(path, "{\"a\": 2}\n");
    const struct utimbuf times {before.st_atime, before.st_mtime};
    ::utime(QFile::encodeName(path).constData(), &times);
    EXPECT_TRUE(known.changed(path, bound));
}

// Whenever another program's change lands (right after this program's own write, between that
// write's rename and the moment it is remembered, or once a look had found the file unchanged)
// and whenever the look comes (at once, or once the file system's clock has passed the file's
// times), the look tells it, whether the write was announced or not; and a look by status alone
// never takes a changed file for the one remembered. A change that lands before the status is
// taken leaves the status as the look finds it, whatever the clock says: only events or the
// contents can tell it then.
TEST(LastKnownFile, TellsEveryOutsideChangeWheneverItLandsAndWheneverItIsLookedFor)
{
    enum class Moment { afterTheWriteLookedAtOnce, afterTheWriteLookedAtLater, beforeTheStatus, afterASettledLook };
    const std::pair<Moment, const char*> moments[] = {
        {Moment::afterTheWriteLookedAtOnce, "after the write, looked at at once"},
        {Moment::afterTheWriteLookedAtLater, "after the write, looked at once the clock has passed"},
        {Moment::beforeTheStatus, "between the write's rename and its remembering, looked at once the clock has passed"},
        {Moment::afterASettledLook, "after a look found it unchanged once the clock had passed"},
    };
    const QByteArray text = "{\"a\": 1}\n";
    const QByteArray sameSize = "{\"a\": 2}\n";
    for (const bool announced : {false, true}) {
        for (const auto& [moment, momentName] : moments) {
            for (const ChangeCase& c : everyChange(text, sameSize)) {
                SCOPED_TRACE(std::string(announced ? "announced, " : "") + momentName + ": " + c.name);
                QTemporaryDir root;
                const QString path = root.path() + QStringLiteral("/file.json");
                writeAsThisProgram(path, "{}\n", nullptr);
                LastKnownFile known;
                const auto change = [&] { c.change(root.path(), path); };
                if (announced) {
                    writeAsThisProgram(path, text, &known, moment == Moment::beforeTheStatus ? change : std::function<void()>());
                } else {
                    writeAsThisProgram(path, text, nullptr);
                    if (moment == Moment::beforeTheStatus) {
                        change();
                    }
                    known.remember(path, text);
                }
                if (moment == Moment::afterASettledLook) {
                    waitForTheClockToPass(path);
                    ASSERT_FALSE(known.changed(path, bound));
                }
                if (moment != Moment::beforeTheStatus) {
                    change();
                }
                if (moment != Moment::afterTheWriteLookedAtOnce && moment != Moment::afterASettledLook) {
                    waitForTheClockToPass(path);
                }
                // A file gone before the status was taken is remembered as none.
                const bool expected = moment == Moment::beforeTheStatus ? c.changed && !c.removes : c.changed;
                EXPECT_FALSE(expected && known.unchangedByStatus(path));
                EXPECT_EQ(known.changed(path, bound), expected);
                EXPECT_EQ(known.changed(path, bound), expected);
            }
        }
    }
}

// The file is read only while its status cannot tell: after it was written (another program's
// edit within the same tick of the clock would leave the status alone), until one look has seen
// it unchanged once the clock had passed its times, and after its status changed; a replacement
// of this program's own announced beforehand is watched for events instead, and not read at all.
// Every other look is a status alone.
TEST(LastKnownFile, ALookReadsTheFileOnlyWhileItsStatusCannotTell)
{
    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/file.json");
    const QByteArray text = "{\"a\": 1}\n";
    if (!watchable(root.path())) {
        GTEST_SKIP() << "the temporary folder's file system may keep times coarsely or another machine's: "
                        "every look within two seconds reads";
    }
    // A change time in whole microseconds may come from a file system that keeps coarse times.
    struct stat info {};
    for (int attempt = 0; attempt < 20; ++attempt) {
        writeAsThisProgram(path, text, nullptr);
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        if (info.st_ctim.tv_nsec % 1000 != 0) {
            break;
        }
    }
    if (info.st_ctim.tv_nsec % 1000 == 0) {
        GTEST_SKIP() << "this file system keeps times in whole microseconds";
    }
    LastKnownFile written;
    written.remember(path, text);
    OpenCounter opens(path);
    ASSERT_TRUE(opens.watching());

    waitForTheClockToPass(path);
    EXPECT_FALSE(written.changed(path, bound));
    EXPECT_EQ(opens.take(), 1) << "the first look once the clock has passed reads the file written";
    for (int look = 0; look < 20; ++look) {
        EXPECT_FALSE(written.changed(path, bound));
        EXPECT_TRUE(written.unchangedByStatus(path));
    }
    EXPECT_EQ(opens.take(), 0) << "a settled file is looked at by its status alone";

    LastKnownFile read;
    read.rememberCurrent(path, bound);
    EXPECT_EQ(opens.take(), 1);
    for (int look = 0; look < 20; ++look) {
        EXPECT_FALSE(read.changed(path, bound));
    }
    EXPECT_EQ(opens.take(), 0) << "a file read once its times could tell is settled at once";

    // A new status is read once, and settles again.
    ::utime(QFile::encodeName(path).constData(), nullptr);
    EXPECT_FALSE(written.changed(path, bound));
    EXPECT_EQ(opens.take(), 1);
    for (int look = 0; look < 20; ++look) {
        EXPECT_FALSE(written.changed(path, bound));
    }
    EXPECT_EQ(opens.take(), 0);

    // Announced, this program's own replacement is never read, from the first look on.
    LastKnownFile announced;
    for (int write = 0; write < 5; ++write) {
        writeAsThisProgram(path, text, &announced);
        OpenCounter replacedOpens(path);
        ASSERT_TRUE(replacedOpens.watching());
        for (int look = 0; look < 5; ++look) {
            EXPECT_TRUE(announced.unchangedByStatus(path));
            EXPECT_FALSE(announced.changed(path, bound));
        }
        EXPECT_EQ(replacedOpens.take(), 0) << "write " << write;
    }
}

// A seeded history of this program's writes (announced or not) and looks and another program's
// changes, each look compared with a plain model: the file has changed exactly when what the path
// now leads to is not the text last written or read (nothing, when there was nothing); a look by
// status alone never takes a changed file for the one remembered. A changed file is read again,
// as the stores do.
TEST(LastKnownFile, ARandomHistoryIsToldAsThePlainModelTellsIt)
{
    const std::uint32_t seed = varnulo::test::testSeed();
    SCOPED_TRACE(varnulo::test::seedTrace(seed));
    std::mt19937 random(seed);
    const QByteArray texts[] = {"{\"a\": 1}\n", "{\"a\": 2}\n", "{\"b\": 1}\n", "{\"long\": 12345}\n"};
    const auto anyText = [&] { return texts[random() % std::size(texts)]; };
    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/file.json");
    const QString kept = root.path() + QStringLiteral("/kept.json");
    const auto actual = [&] { return RegularFileReader::read(path, bound); };

    LastKnownFile known;
    writeAsThisProgram(path, texts[0], &known);
    std::optional<QByteArray> remembered = texts[0];
    for (int step = 0; step < 800; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        switch (random() % 14) {
        case 0: { // this program writes
            const QByteArray text = anyText();
            writeAsThisProgram(path, text, nullptr);
            known.remember(path, text);
            remembered = text;
            break;
        }
        case 1: { // announced
            const QByteArray text = anyText();
            writeAsThisProgram(path, text, &known);
            remembered = text;
            break;
        }
        case 2: { // announced, and another program's edit lands before it is remembered
            const QByteArray text = anyText();
            writeAsThisProgram(path, text, &known, [&] { writeFile(path, anyText()); });
            remembered = text;
            break;
        }
        case 3: {
            const QByteArray text = anyText();
            writeAsThisProgram(path, text, &known, [&] { replaceByRename(path, anyText()); });
            remembered = text;
            break;
        }
        case 4:
            writeFile(path, anyText());
            break;
        case 5: {
            struct stat before {};
            const bool there = ::stat(QFile::encodeName(path).constData(), &before) == 0;
            writeFile(path, anyText());
            if (there) {
                const struct utimbuf times {before.st_atime, before.st_mtime};
                ::utime(QFile::encodeName(path).constData(), &times);
            }
            break;
        }
        case 6:
            replaceByRename(path, anyText());
            break;
        case 7:
            QFile::remove(path);
            break;
        case 8:
            writeFile(kept, anyText());
            link(kept, path);
            break;
        case 9:
            link(root.path() + QStringLiteral("/none"), path);
            break;
        case 10:
            ::utime(QFile::encodeName(path).constData(), nullptr);
            break;
        case 11:
            waitForTheClockToPass(path);
            break;
        default: {
            const std::optional<QByteArray> now = actual();
            const bool expected = now != remembered;
            ASSERT_FALSE(expected && known.unchangedByStatus(path));
            ASSERT_EQ(known.changed(path, bound), expected);
            if (expected) {
                known.rememberCurrent(path, bound);
                remembered = now;
            }
            break;
        }
        }
    }
}
