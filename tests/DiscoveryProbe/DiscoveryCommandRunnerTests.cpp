/*
 * Runs real /bin/sh children through DiscoveryCommandRunner and checks the CommandResult it
 * returns: the exit code, both streams read while the child runs, standard input tied to
 * /dev/null, bad UTF-8 replaced, launch failure and the timeouts. On timeout the tests expect the
 * child's process group to get SIGTERM, then SIGKILL after about two seconds, and the runner not
 * to wait for a descendant that left the group but still holds the pipe. Linux's /proc is scanned
 * to check that every child was reaped. timeoutInterval's clamping is checked on its own.
 */
#include "DiscoveryProbe/DiscoveryCommandRunner.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

// The process environment, so children run with the test's own variables.
extern char** environ;

using namespace varnulo;
using namespace varnulo::test;

namespace {

// Copies each "NAME=value" string up to the terminating null pointer.
QList<QByteArray> environment()
{
    QList<QByteArray> entries;
    for (char** entry = environ; *entry; ++entry) {
        entries.append(*entry);
    }
    return entries;
}

CommandResult runShell(const QString& script, double timeout)
{
    // A fresh runner for each call, always with the label "t".
    const DiscoveryCommandRunner runner(environment());
    return runTask(runner.run(QStringLiteral("t"), QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, timeout));
}

// Children of this process that have ended but were never reaped.
int zombieChildren()
{
    int zombies = 0;
    const QString self = QString::number(::getpid());
    // Entries that are not process folders have no stat file and are skipped when the open fails.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        // The command name in parentheses may contain spaces or ')', so parsing starts after the
        // last ')'. For "123 (sh) Z 456 ..." the fields after ") " are "Z" (state) and "456"
        // (parent pid).
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields.at(0) == "Z" && fields.at(1) == self.toLatin1()) {
            ++zombies;
        }
    }
    return zombies;
}

bool processAlive(qint64 pid)
{
    // Signal 0 sends nothing and only checks that the pid exists, so an unreaped zombie still
    // counts as alive.
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

} // namespace

TEST(DiscoveryCommandRunner, ReportsExitCodeAndBothStreams)
{
    // Exit 3 and one line on each stream check that stdout and stderr are kept apart.
    const CommandResult result = runShell(QStringLiteral("echo word; echo oops >&2; exit 3"), 5.0);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.stdout, QStringLiteral("word\n"));
    EXPECT_EQ(result.stderr, QStringLiteral("oops\n"));
    EXPECT_LT(result.duration, 5.0);
}

TEST(DiscoveryCommandRunner, ChildReadsDevNullAsStandardInput)
{
    // The probe's own standard input carries its commands; a child must never see them.
    const CommandResult result = runShell(QStringLiteral("readlink /proc/self/fd/0; cat; echo end"), 5.0);
    // readlink shows what fd 0 points at; cat then reads end-of-file at once and adds nothing
    // before "end".
    EXPECT_EQ(result.stdout, QStringLiteral("/dev/null\nend\n"));
}

TEST(DiscoveryCommandRunner, DrainsLargeOutputWhileWaiting)
{
    // Far more than a pipe holds: a runner that read only after the exit would time out here.
    const CommandResult result = runShell(QStringLiteral("head -c 3000000 /dev/zero | tr '\\0' x; head -c 300000 /dev/zero >&2"), 20.0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    // 3,000,000 'x' bytes come back whole, with none dropped by the draining.
    EXPECT_EQ(result.stdout.size(), 3000000);
    EXPECT_EQ(result.stderr.size(), 300000);
}

TEST(DiscoveryCommandRunner, InvalidUtf8IsReplacedNotDropped)
{
    const CommandResult result = runShell(QStringLiteral("printf 'ok \\377 end'"), 5.0);
    // The byte \377 is not valid UTF-8 and becomes U+FFFD, keeping the text around it.
    EXPECT_EQ(result.stdout, QStringLiteral("ok \uFFFD end"));
    EXPECT_TRUE(result.logDescription().contains(QStringLiteral("stdout=ok \uFFFD end")));
}

TEST(DiscoveryCommandRunner, MissingProgramIsALaunchFailure)
{
    const DiscoveryCommandRunner runner(environment());
    const CommandResult result =
        runTask(runner.run(QStringLiteral("missing"), QStringLiteral("/nonexistent/tool"), {QStringLiteral("list")}, 5.0));
    EXPECT_FALSE(result.launched);
    // With no process started there is no exit code; stderr carries the launch error text instead.
    EXPECT_EQ(result.exitCode, std::nullopt);
    EXPECT_FALSE(result.stderr.isEmpty());
    EXPECT_TRUE(result.logDescription().contains(QStringLiteral(" exit=launch-failed timedOut=false ")));
}

TEST(DiscoveryCommandRunner, TimeOutTerminatesTheWholeGroup)
{
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(QStringLiteral("sleeper"));
    const CommandResult result =
        runShell(QStringLiteral("echo shell-start; sleep 30 & echo $! > '%1'; wait; echo shell-finished").arg(pidFile), 0.6);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.stdout, QStringLiteral("shell-start\n"));
    // exitCode holds the number of the signal that ended the shell, SIGTERM, rather than a normal
    // exit status.
    EXPECT_EQ(result.exitCode, SIGTERM);
    EXPECT_LT(result.duration, 2.5);
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 sleeper = file.readAll().trimmed().toLongLong();
    // The background sleep shares the shell's process group, so it must die with the group signal.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(sleeper); }, std::chrono::seconds(10))) << "the group's sleep outlived the run";
    EXPECT_TRUE(waitUntil([] { return zombieChildren() == 0; }, std::chrono::seconds(10)));
}

TEST(DiscoveryCommandRunner, ChildIgnoringTerminationIsKilledAfterTheGracePeriod)
{
    // trap '' TERM makes the shell ignore SIGTERM, so only the later SIGKILL ends it.
    const CommandResult result = runShell(QStringLiteral("trap '' TERM; echo started; while :; do sleep 0.1; done"), 0.5);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitCode, SIGKILL);
    // Lower bound: the 0.5 s timeout plus a grace period of about 2 s (2.4 s). The upper bound of
    // 4.5 s leaves 2 s of scheduling slack.
    EXPECT_GE(result.duration, 0.5 + 1.9);
    EXPECT_LT(result.duration, 0.5 + 2.0 + 1.0 + 1.0);
    EXPECT_TRUE(waitUntil([] { return zombieChildren() == 0; }, std::chrono::seconds(10)));
}

TEST(DiscoveryCommandRunner, NeverWaitsForADescendantThatLeftTheGroupWithThePipe)
{
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(QStringLiteral("escaped"));
    // The descendant starts a session of its own, escaping the group signal, and keeps stdout open.
    const CommandResult result =
        runShell(QStringLiteral("setsid sh -c 'echo $$ > \"%1\"; exec sleep 30' & echo begun; sleep 30").arg(pidFile), 0.5);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.stdout, QStringLiteral("begun\n"));
    // Finishing well under the escaped sleep's 30 s shows the runner stops reading instead of
    // waiting for end-of-file on the pipe.
    EXPECT_LT(result.duration, 5.0);
    QFile file(pidFile);
    if (file.open(QIODevice::ReadOnly)) {
        ::kill(static_cast<pid_t>(file.readAll().trimmed().toLongLong()), SIGKILL);
    }
    EXPECT_TRUE(waitUntil([] { return zombieChildren() == 0; }, std::chrono::seconds(10)));
}

TEST(DiscoveryCommandRunner, TimeoutIntervalsAreClamped)
{
    struct Case {
        double seconds;
        qint64 milliseconds;
    };
    // 0.6 s gives 600 ms. Negative, zero and NaN give 0, and 1e30 is clamped to 86,400,000 ms, one
    // day.
    for (const Case& c : std::vector<Case>{{0.6, 600}, {5.0, 5000}, {-1.0, 0}, {0.0, 0}, {std::nan(""), 0}, {1e30, 86400000}}) {
        EXPECT_EQ(DiscoveryCommandRunner::timeoutInterval(c.seconds).count(), c.milliseconds) << c.seconds;
    }
}
