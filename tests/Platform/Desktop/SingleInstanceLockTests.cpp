#include "Platform/Desktop/SingleInstanceLock.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <random>

#include <unistd.h>

namespace varnulo {
namespace {

void writeLock(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The process id of a process that has ended.
qint64 deadProcessID()
{
    QProcess gone;
    gone.start(QStringLiteral("/bin/true"));
    EXPECT_TRUE(gone.waitForFinished(5000));
    return gone.processId();
}

// Another process holding the lock, as another instance would (util-linux's flock, which takes
// the same advisory lock and keeps it while its command runs).
class OtherHolder {
public:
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
    qint64 processID() const { return m_process.processId(); }
    void kill()
    {
        ::kill(-static_cast<pid_t>(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }
    ~OtherHolder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            kill();
        }
    }

private:
    QProcess m_process;
};

TEST(SingleInstanceLockTests, SecondHolderIsRefusedUntilTheFirstGoes)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("session/Varnulo.lock"));
    auto first = std::make_unique<SingleInstanceLock>(path);
    ASSERT_TRUE(first->tryAcquire());
    SingleInstanceLock second(path);
    EXPECT_FALSE(second.tryAcquire());
    EXPECT_EQ(second.ownerProcessID(), ::getpid());
    first.reset();
    EXPECT_TRUE(second.tryAcquire());
}

// Only a live instance stops a start: what a lock file holds is information, whatever it is.
TEST(SingleInstanceLockTests, OnlyALiveInstanceStopsAStart)
{
    const qint64 dead = deadProcessID();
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
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("Varnulo.lock"));
        writeLock(path, entry.content);
        OtherHolder other;
        if (entry.otherHolds) {
            ASSERT_TRUE(other.start(path));
            writeLock(path, QByteArray::number(other.processID()) + "\nvarnulo\nhost\n");
        }
        SingleInstanceLock lock(path);
        EXPECT_FALSE(lock.unusableReason());
        EXPECT_EQ(lock.tryAcquire(), entry.starts);
        if (!entry.starts) {
            EXPECT_EQ(lock.ownerProcessID(), other.processID());
            // Killed, it leaves its file behind, and the lock is free.
            other.kill();
            EXPECT_TRUE(lock.tryAcquire());
        }
        EXPECT_EQ(lock.ownerProcessID(), ::getpid());
    }
}

// Random histories of instances starting, quitting, being killed and the file being scribbled
// over, against a model that knows only who holds the lock.
TEST(SingleInstanceLockTests, TheLockFollowsLiveHoldersOverRandomHistories)
{
    const std::uint32_t seed = test::testSeed();
    SCOPED_TRACE(varnulo::test::seedTrace(seed));
    std::mt19937 random(seed);
    const auto below = [&random](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Varnulo.lock"));
    const qint64 dead = deadProcessID();
    constexpr int instances = 3;
    constexpr int other = instances; // another process
    std::unique_ptr<SingleInstanceLock> locks[instances];
    for (auto& lock : locks) {
        lock = std::make_unique<SingleInstanceLock>(path);
    }
    std::unique_ptr<OtherHolder> otherHolder;
    std::optional<int> holder; // the model

    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const int which = below(instances);
        switch (below(6)) {
        case 0:
        case 1: {
            const bool acquired = locks[which]->tryAcquire();
            const bool expected = !holder || *holder == which;
            ASSERT_EQ(acquired, expected) << "instance " << which << ", holder " << holder.value_or(-1);
            holder = expected ? std::optional<int>(which) : holder;
            break;
        }
        case 2:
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
            const QByteArray contents[] = {{}, "\xff\x00junk", QByteArray::number(dead) + "\n", QByteArray::number(dead) + "\n\x01\x02",
                                           "1\nvarnulo\n"};
            writeLock(path, contents[below(5)]);
            break;
        }
        case 5:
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
