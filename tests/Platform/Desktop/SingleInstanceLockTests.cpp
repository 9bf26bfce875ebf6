/*
 * Checks SingleInstanceLock against real advisory locks taken on files in temporary folders. Each
 * test may first fill the lock file with arbitrary bytes or start an OtherHolder, which is a
 * separate flock process standing in for another instance. It then compares what acquire()
 * returns, together with problem() and ownerProcessID(), with the expected outcome. deadProcessID
 * supplies the id of a process that has ended, for use in stale file contents. The tests cover
 * handover between holders, contents that must not block a start, read-only mounts, path parts of
 * the wrong kind, and a randomized history checked against a model that tracks only the current
 * holder.
 */
#include "Platform/Desktop/SingleInstanceLock.h"
#include "ScratchMount.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

using Acquisition = SingleInstanceLock::Acquisition;

// Replaces the file's contents with exactly `bytes`, truncating anything longer that was there. A
// failed ASSERT inside this void helper marks the test failed but returns only from the helper, so
// the caller carries on.
void writeLock(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The process id of a process that has ended.
qint64 deadProcessID()
{
    // Runs /bin/true and waits for it to end, so the id belonged to a real process that is no
    // longer running.
    QProcess gone;
    gone.start(QStringLiteral("/bin/true"));
    EXPECT_TRUE(gone.waitForFinished(5000));
    return gone.processId();
}

// Another process holding the lock, as another instance would (util-linux's flock, which takes
// the same advisory lock and keeps it while its command runs).
class OtherHolder {
public:
    // Returns false when flock is not on PATH, and callers turn that into a failed assertion. With
    // -n, flock fails at once instead of waiting if the lock is taken. With -o, it closes its lock
    // descriptor before running the command, so flock alone holds the lock. The "locked" line is
    // printed only after the lock is taken, so waiting for it means the lock is held when start
    // returns true.
    bool start(const QString& path)
    {
        const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
        if (flock.isEmpty()) {
            return false;
        }
        // A group of its own, so that killing it kills the command too.
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.start(flock, {QStringLiteral("-n"), QStringLiteral("-o"), path, QStringLiteral("sh"), QStringLiteral("-c"),
                                QStringLiteral("echo locked; exec sleep 60")});
        return m_process.waitForStarted(5000)
            && test::waitUntil([this] { return m_process.readAllStandardOutput().contains("locked"); });
    }
    // The child is its own group leader, so this id is also the group id that kill() signals.
    qint64 processID() const { return m_process.processId(); }
    // A negative pid sends SIGKILL to the whole group. The holder gets no chance to unlock, so the
    // lock is freed only because the kernel drops it with the process.
    void kill()
    {
        ::kill(-static_cast<pid_t>(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }
    // Kills a holder that is still running, so that a failed assertion does not leave a 60-second
    // sleep holding the lock for later cases.
    ~OtherHolder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            kill();
        }
    }

private:
    QProcess m_process;
};

// Two lock objects in this one process exclude each other. The "session" folder does not exist
// beforehand, yet the first acquire succeeds. Resetting `first` destroys it, which frees the lock,
// and the retry on the same `second` object then succeeds.
TEST(SingleInstanceLockTests, SecondHolderIsRefusedUntilTheFirstGoes)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("session/Varnulo.lock"));
    auto first = std::make_unique<SingleInstanceLock>(path);
    ASSERT_EQ(first->acquire(), Acquisition::acquired);
    SingleInstanceLock second(path);
    EXPECT_EQ(second.acquire(), Acquisition::heldByAnotherInstance);
    // The refusal names this process as owner, because the holder is the other object in the same
    // process.
    EXPECT_EQ(second.ownerProcessID(), ::getpid());
    first.reset();
    EXPECT_EQ(second.acquire(), Acquisition::acquired);
}

// Only a live instance stops a start: what a lock file holds is information, whatever it is.
TEST(SingleInstanceLockTests, OnlyALiveInstanceStopsAStart)
{
    const qint64 dead = deadProcessID();
    // `content` is written before anything else happens. `otherHolds` starts a flock holder on the
    // file. `starts` is whether acquire() should succeed.
    const struct {
        const char* name;
        QByteArray content;
        bool otherHolds;
        bool starts;
    } cases[] = {
        {"empty", {}, false, true},
        {"garbage", QByteArray("\x00\xff\x13garbage\n\n", 12), false, true},
        {"a dead process", QByteArray::number(dead) + "\nvarnulo\nhost\n", false, true},
        {"a dead process and garbage", QByteArray::number(dead) + "\n\xff\xfe\x00zz", false, true},
        {"a live process that holds no lock", "1\nvarnulo\nhost\n", false, true},
        {"a live other instance", {}, true, false},
    };
    // Each case gets a fresh folder, so no lock or file carries over between cases. Pid 1 always
    // exists but never locks this file, so it shows that a live pid in the file is not enough to
    // block a start.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("Varnulo.lock"));
        writeLock(path, entry.content);
        OtherHolder other;
        if (entry.otherHolds) {
            ASSERT_TRUE(other.start(path));
            // The file is rewritten only after flock holds the lock, so it names the holder's pid,
            // which ownerProcessID() must then report.
            writeLock(path, QByteArray::number(other.processID()) + "\nvarnulo\nhost\n");
        }
        SingleInstanceLock lock(path);
        EXPECT_EQ(lock.acquire(), entry.starts ? Acquisition::acquired : Acquisition::heldByAnotherInstance);
        // problem() stays empty both when acquired and when refused as held; only an unusable path
        // carries text.
        EXPECT_EQ(lock.problem(), QString());
        if (!entry.starts) {
            EXPECT_EQ(lock.ownerProcessID(), other.processID());
            // Killed, it leaves its file behind, and the lock is free.
            other.kill();
            // Retrying on the same object after a refusal is expected to work.
            EXPECT_EQ(lock.acquire(), Acquisition::acquired);
        }
        // After a successful acquire, by either route, the owner reported is this process.
        EXPECT_EQ(lock.ownerProcessID(), ::getpid());
    }
}

// A runtime folder on a read-only file system that already holds the lock file still starts one
// instance: the lock is taken through a read-only descriptor, a second start (in this process or
// another) is refused as held, and a link or something other than a regular file is still
// refused. Without the file nothing can be made, and that is said.
TEST(SingleInstanceLockTests, AReadOnlyRuntimeFolderHoldingTheLockFileStillLocks)
{
    const struct {
        const char* name;
        // Runs while the folder is still writable, because the mount made afterwards forbids
        // creating anything.
        std::function<void(const QString& folder)> make; // before the folder turns read-only
        Acquisition expected;
        // Null for cases that must acquire; otherwise a substring that the problem text must
        // contain.
        const char* problem; // part of the message, for an unusable path
    } cases[] = {
        {"a lock file", [](const QString& folder) { writeLock(folder + u"/Varnulo.lock"_s, "1\nvarnulo\nhost\n"); },
         Acquisition::acquired, nullptr},
        {"an empty lock file", [](const QString& folder) { writeLock(folder + u"/Varnulo.lock"_s, {}); }, Acquisition::acquired,
         nullptr},
        {"no lock file", [](const QString&) {}, Acquisition::unusable, "cannot be opened: Read-only file system"},
        {"a link to a lock file",
         [](const QString& folder) {
             writeLock(folder + u"/elsewhere"_s, {});
             ASSERT_TRUE(QFile::link(u"elsewhere"_s, folder + u"/Varnulo.lock"_s));
         },
         Acquisition::unusable, "not a regular file"},
        {"a FIFO", [](const QString& folder) { ASSERT_EQ(::mkfifo(QFile::encodeName(folder + u"/Varnulo.lock"_s).constData(), 0600), 0); },
         Acquisition::unusable, "a FIFO, not a regular file"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString folder = root.filePath(u"run"_s);
        ASSERT_TRUE(QDir().mkpath(folder));
        entry.make(folder);
        // Where a read-only mount cannot be made here, the test is skipped rather than failed, and
        // reason() gives the cause.
        test::ScratchMount mount = test::ScratchMount::readOnly(folder);
        if (!mount.isMounted()) {
            GTEST_SKIP() << mount.reason().toStdString();
        }
        const QString path = folder + u"/Varnulo.lock"_s;
        SingleInstanceLock lock(path);
        ASSERT_EQ(lock.acquire(), entry.expected) << lock.problem().toStdString();
        // Unusable cases check only the message and move on, since there is no lock to contend
        // for.
        if (entry.problem) {
            EXPECT_TRUE(lock.problem().contains(QString::fromUtf8(entry.problem))) << lock.problem().toStdString();
            continue;
        }
        EXPECT_EQ(lock.problem(), QString());
        SingleInstanceLock second(path);
        EXPECT_EQ(second.acquire(), Acquisition::heldByAnotherInstance) << second.problem().toStdString();
        // Another process takes the same lock through its own read-only descriptor once it is free.
        lock.release();
        OtherHolder other;
        ASSERT_TRUE(other.start(path));
        EXPECT_EQ(second.acquire(), Acquisition::heldByAnotherInstance) << second.problem().toStdString();
        other.kill();
        EXPECT_EQ(second.acquire(), Acquisition::acquired) << second.problem().toStdString();
    }
}

// A path that cannot hold the lock is named with what is wrong with it; only a live instance is
// ever reported as one.
TEST(SingleInstanceLockTests, APathThatCannotHoldTheLockSaysWhatIsWrongWithIt)
{
    // `mentions` starts with the offending path relative to root, followed by other phrases that
    // the problem text must contain.
    struct Case {
        const char* name;
        // Puts the state in place under `root`.
        std::function<void(const QString& root)> prepare;
        // The lock file's folder under `root`.
        QString folder;
        Acquisition expected;
        // Parts of the problem text besides the lock path (the offending path is "<root>/" + the first).
        QStringList mentions;
    };
    const auto file = [](const QString& path) { writeLock(path, "x"); };
    const auto fifo = [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); };
    const auto folder = [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); };
    const auto link = [](const QString& target, const QString& path) { ASSERT_TRUE(QFile::link(target, path)); };
    // A missing runtime folder is created by acquire, and a link to a folder is followed. A link
    // as the lock file itself is refused even when it points at a regular file. A self-link and a
    // dangling link both count as unreachable.
    const std::vector<Case> cases = {
        {"the runtime folder is missing", [](const QString&) {}, u"run"_s, Acquisition::acquired, {}},
        {"the runtime folder is a folder", [&](const QString& root) { folder(root + u"/run"_s); }, u"run"_s, Acquisition::acquired, {}},
        {"the runtime folder is a link to a folder",
         [&](const QString& root) {
             folder(root + u"/elsewhere"_s);
             link(root + u"/elsewhere"_s, root + u"/run"_s);
         },
         u"run"_s, Acquisition::acquired, {}},
        {"the runtime folder is a regular file", [&](const QString& root) { file(root + u"/run"_s); }, u"run"_s, Acquisition::unusable,
         {u"run"_s, u"is a regular file, not a folder"_s}},
        {"the runtime folder is a FIFO", [&](const QString& root) { fifo(root + u"/run"_s); }, u"run"_s, Acquisition::unusable,
         {u"run"_s, u"is a FIFO, not a folder"_s}},
        {"the runtime folder is a link to a regular file",
         [&](const QString& root) {
             file(root + u"/file"_s);
             link(root + u"/file"_s, root + u"/run"_s);
         },
         u"run"_s, Acquisition::unusable, {u"run"_s, u"is a symbolic link to"_s, u"not a folder"_s}},
        {"the runtime folder is a dangling link", [&](const QString& root) { link(root + u"/gone"_s, root + u"/run"_s); },
         u"run"_s, Acquisition::unusable, {u"run"_s, u"which cannot be reached"_s}},
        {"the runtime folder is a link to itself", [&](const QString& root) { link(root + u"/run"_s, root + u"/run"_s); },
         u"run"_s, Acquisition::unusable, {u"run"_s, u"which cannot be reached"_s}},
        {"the runtime folder is missing under a regular file", [&](const QString& root) { file(root + u"/parent"_s); },
         u"parent/run"_s, Acquisition::unusable, {u"parent"_s, u"is a regular file, not a folder"_s}},
        {"the lock file is a folder", [&](const QString& root) { folder(root + u"/run/Varnulo.lock"_s); },
         u"run"_s, Acquisition::unusable, {u"run/Varnulo.lock"_s, u"is a folder, not a regular file"_s}},
        {"the lock file is a FIFO",
         [&](const QString& root) {
             folder(root + u"/run"_s);
             fifo(root + u"/run/Varnulo.lock"_s);
         },
         u"run"_s, Acquisition::unusable, {u"run/Varnulo.lock"_s, u"is a FIFO, not a regular file"_s}},
        {"the lock file is a link to a regular file",
         [&](const QString& root) {
             folder(root + u"/run"_s);
             file(root + u"/file"_s);
             link(root + u"/file"_s, root + u"/run/Varnulo.lock"_s);
         },
         u"run"_s, Acquisition::unusable, {u"run/Varnulo.lock"_s, u"is a symbolic link to"_s, u"not a regular file"_s}},
        {"the lock file is a dangling link",
         [&](const QString& root) {
             folder(root + u"/run"_s);
             link(root + u"/gone"_s, root + u"/run/Varnulo.lock"_s);
         },
         u"run"_s, Acquisition::unusable, {u"run/Varnulo.lock"_s, u"which cannot be reached"_s}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        QTemporaryDir temporary;
        ASSERT_TRUE(temporary.isValid());
        const QString root = temporary.path();
        entry.prepare(root);
        // The lock path is always <root>/<folder>/Varnulo.lock. For "parent/run", the folder lies
        // under a regular file, so it can never be created.
        SingleInstanceLock lock(root + u"/"_s + entry.folder + u"/Varnulo.lock"_s);
        ASSERT_EQ(lock.acquire(), entry.expected) << lock.problem().toStdString();
        if (entry.expected == Acquisition::acquired) {
            EXPECT_EQ(lock.problem(), QString());
            EXPECT_EQ(lock.ownerProcessID(), ::getpid());
            continue;
        }
        // Each message must contain the full lock path, the full offending path, and each further
        // phrase.
        EXPECT_TRUE(lock.problem().contains(lock.lockPath())) << lock.problem().toStdString();
        EXPECT_TRUE(lock.problem().contains(root + u"/"_s + entry.mentions.first())) << lock.problem().toStdString();
        for (const QString& part : entry.mentions.mid(1)) {
            EXPECT_TRUE(lock.problem().contains(part)) << lock.problem().toStdString();
        }
        // Failures of the path must never read like a running instance.
        EXPECT_FALSE(lock.problem().contains(u"running"_s));
    }
}

// Random histories of instances starting, quitting, being killed and the file being scribbled
// over, against a model that knows only who holds the lock.
TEST(SingleInstanceLockTests, TheLockFollowsLiveHoldersOverRandomHistories)
{
    // The seed goes into the trace, so a failing history can be replayed exactly with the same
    // mt19937 sequence.
    const std::uint32_t seed = test::testSeed();
    SCOPED_TRACE(varnulo::test::seedTrace(seed));
    std::mt19937 random(seed);
    // Uniform over 0 to bound - 1; for example, below(6) picks one of six actions.
    const auto below = [&random](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Varnulo.lock"));
    const qint64 dead = deadProcessID();
    constexpr int instances = 3;
    // Index 3 stands for the flock process in the model, one past the last in-process instance.
    constexpr int other = instances; // another process
    std::unique_ptr<SingleInstanceLock> locks[instances];
    for (auto& lock : locks) {
        lock = std::make_unique<SingleInstanceLock>(path);
    }
    std::unique_ptr<OtherHolder> otherHolder;
    // Empty means nobody holds the lock. Otherwise it holds an index from 0 to 3.
    std::optional<int> holder; // the model

    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const int which = below(instances);
        // Acquire has two of the six slots, so it is drawn twice as often as the other actions.
        switch (below(6)) {
        case 0:
        case 1: {
            const bool acquired = locks[which]->acquire() == Acquisition::acquired;
            // A free lock is granted, and a repeated acquire by the current holder must also
            // succeed; any other attempt is refused.
            const bool expected = !holder || *holder == which;
            ASSERT_EQ(acquired, expected) << "instance " << which << ", holder " << holder.value_or(-1);
            holder = expected ? std::optional<int>(which) : holder;
            break;
        }
        case 2:
            // Releasing an instance that does not hold the lock must leave the real holder, and
            // the model, untouched.
            locks[which]->release();
            if (holder == which) {
                holder.reset();
            }
            break;
        case 3:
            // The instance ends without releasing; its lock goes with it.
            locks[which] = std::make_unique<SingleInstanceLock>(path);
            if (holder == which) {
                holder.reset();
            }
            break;
        case 4: {
            // Overwriting the file, even while someone holds the lock, leaves the model unchanged:
            // contents never decide who holds the lock.
            const QByteArray contents[] = {{}, "\xff\x00junk", QByteArray::number(dead) + "\n", QByteArray::number(dead) + "\n\x01\x02",
                                           "1\nvarnulo\n"};
            writeLock(path, contents[below(5)]);
            break;
        }
        case 5:
            // The flock process starts only when the lock is free, on about half of those draws,
            // and it is killed only while it is the holder. This keeps start() from failing under
            // -n.
            if (holder == other) {
                otherHolder->kill(); // like kill -9
                otherHolder.reset();
                holder.reset();
            } else if (!holder && below(2) == 0) {
                otherHolder = std::make_unique<OtherHolder>();
                ASSERT_TRUE(otherHolder->start(path));
                holder = other;
            }
            break;
        }
    }
}

} // namespace
} // namespace varnulo
