#include "Platform/Tools/SimulatedSystemChangeLock.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

// Another program's hold, by the system's own flock tool.
class OtherHolder {
public:
    explicit OtherHolder(const QString& path)
    {
        // -o: the lock stays with flock itself, not with the command it waits for.
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.start(QStandardPaths::findExecutable(u"flock"_s), {u"-x"_s, u"-o"_s, path, u"sleep"_s, u"60"_s});
        m_started = m_process.waitForStarted(10000);
        m_pid = static_cast<pid_t>(m_process.processId());
    }
    ~OtherHolder()
    {
        if (m_pid > 0) {
            ::kill(-m_pid, SIGKILL);
        }
        m_process.waitForFinished(10000);
    }
    bool started() const { return m_started; }
    // kill -9, as a user or the kernel might: flock and its command, which shares the locked file
    // from its fork until it closes it before its exec.
    void kill()
    {
        ::kill(-m_pid, SIGKILL);
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
    pid_t m_pid = 0;
    bool m_started = false;
};

// One changer at a time: a second holder, in this process or another, is refused and told who
// changes the settings; the hold goes with the last token, and with its holder however that ends.
TEST(SimulatedSystemChangeLockTest, OneHolderAtATimeTheKernelLetsGoOfADeadOne)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"state/Varnulo/SimulatedSystemChanges.lock"_s);
    SimulatedSystemChangeLock demo(path, u"Varnulo"_s);
    SimulatedSystemChangeLock probe(path, u"the discovery probe"_s);

    SystemSettingsChangeLocking::Attempt first = demo.tryHold();
    ASSERT_TRUE(first.hold) << first.refusal.toStdString();
    EXPECT_TRUE(demo.isHeld());
    EXPECT_FALSE(QFile::permissions(path).testFlag(QFileDevice::ReadOther));
    // The holder asks again: the same hold.
    SystemSettingsChangeLocking::Attempt again = demo.tryHold();
    EXPECT_EQ(again.hold, first.hold);
    const SystemSettingsChangeLocking::Attempt refused = probe.tryHold();
    EXPECT_FALSE(refused.hold);
    EXPECT_TRUE(refused.refusal.startsWith(u"Varnulo (process %1) is changing the system settings"_s.arg(QCoreApplication::applicationPid())))
        << refused.refusal.toStdString();
    first = {};
    EXPECT_FALSE(probe.tryHold().hold) << "a token is still held";
    again = {};
    EXPECT_FALSE(demo.isHeld());
    SystemSettingsChangeLocking::Attempt probeHold = probe.tryHold();
    ASSERT_TRUE(probeHold.hold);
    EXPECT_TRUE(demo.tryHold().refusal.startsWith(u"the discovery probe (process"_s));
    probeHold = {};

    // A holder that is killed lets go.
    OtherHolder other(path);
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(test::waitUntil([&] { return !demo.tryHold().hold; }));
    EXPECT_TRUE(demo.tryHold().refusal.contains(u"is changing the system settings"_s));
    other.kill();
    // flock is reaped, but its forked command may still be on its way out with the file open.
    EXPECT_TRUE(test::waitUntil([&] { return static_cast<bool>(demo.tryHold().hold); }));
}

// A child started while the lock is held does not keep it after its parent let go.
TEST(SimulatedSystemChangeLockTest, ChildrenDoNotInheritTheHold)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"changes.lock"_s);
    SimulatedSystemChangeLock holder(path, u"Varnulo"_s);
    SystemSettingsChangeLocking::Attempt held = holder.tryHold();
    ASSERT_TRUE(held.hold);
    QProcess child;
    child.start(u"/bin/sleep"_s, {u"30"_s});
    ASSERT_TRUE(child.waitForStarted(10000));
    held = {};
    SimulatedSystemChangeLock other(path, u"the discovery probe"_s);
    EXPECT_TRUE(other.tryHold().hold) << "the child kept the hold";
    child.kill();
    child.waitForFinished(10000);
}

// Anything but a regular file in the lock's place refuses every holder and says why; a link is not
// followed, so a file it leads to is left as it was.
TEST(SimulatedSystemChangeLockTest, ALockThatCannotBeUsedRefusesWithTheReason)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString linkedFile = folder.filePath(u"someone else's file"_s);
    const QByteArray linkedBytes = "kept as it was\n";
    {
        QFile file(linkedFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(linkedBytes), linkedBytes.size());
    }
    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
    } cases[] = {
        {"folder", [](const QString& path) { return QDir().mkpath(path); }},
        {"FIFO", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
        {"link", [](const QString& path) { return QFile::link(u"/dev/null"_s, path); }},
        {"link to a regular file", [&](const QString& path) { return QFile::link(linkedFile, path); }},
        {"file where its folder belongs", [](const QString& path) {
             QFile file(QFileInfo(path).absolutePath());
             return QDir().mkpath(QFileInfo(QFileInfo(path).absolutePath()).absolutePath()) && file.open(QIODevice::WriteOnly);
         }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const QString path = folder.filePath(QString::fromLatin1(entry.name) + u"/Varnulo/changes.lock"_s);
        if (!QString::fromLatin1(entry.name).startsWith(u"file"_s)) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        }
        ASSERT_TRUE(entry.make(path));
        SimulatedSystemChangeLock lock(path, u"Varnulo"_s);
        const SystemSettingsChangeLocking::Attempt attempt = lock.tryHold();
        EXPECT_FALSE(attempt.hold);
        EXPECT_TRUE(attempt.refusal.contains(u"cannot be used"_s)) << attempt.refusal.toStdString();
        EXPECT_TRUE(attempt.refusal.contains(path) || attempt.refusal.contains(QFileInfo(path).absolutePath()))
            << attempt.refusal.toStdString();
        QFile linked(linkedFile);
        ASSERT_TRUE(linked.open(QIODevice::ReadOnly));
        EXPECT_EQ(linked.readAll(), linkedBytes);
    }
}

} // namespace
} // namespace varnulo
