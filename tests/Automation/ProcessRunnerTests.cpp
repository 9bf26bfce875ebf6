#include "Automation/DefaultProcessEnvironment.h"
#include "Automation/ProcessRunner.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <limits>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varnulo {
namespace {

using namespace std::chrono_literals;
using Reason = ProcessTerminationReason;

ProcessRequest shell(const QString& script, std::optional<double> timeout = std::nullopt, bool group = false)
{
    ProcessRequest request;
    request.executablePath = QStringLiteral("/bin/sh");
    request.arguments = {QStringLiteral("-c"), script};
    request.environment = defaultProcessEnvironment();
    request.timeout = timeout;
    request.outputLimitBytes = 65536;
    request.useProcessGroup = group;
    return request;
}

// True once `pid` is no child of this process any more (reaped, so no zombie of ours).
bool isReaped(pid_t pid)
{
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD;
}

// True when no live process has this ID (a zombie left to another parent counts as gone).
bool isGone(pid_t pid)
{
    if (::kill(pid, 0) == -1 && errno == ESRCH) {
        return true;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}

// Requests a stop `delay` after `path` appears, so the signal never reaches a child before it is
// ready for it.
class StopWhenFileExists {
public:
    StopWhenFileExists(std::stop_source& source, const QString& path,
                       std::chrono::milliseconds delay = std::chrono::milliseconds(0))
    {
        m_stop.setSingleShot(true);
        QObject::connect(&m_stop, &QTimer::timeout, &m_stop, [&source] { source.request_stop(); });
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this, path, delay] {
            if (QFile::exists(path)) {
                m_poll.stop();
                m_stop.start(delay);
            }
        });
        m_poll.start(5);
    }

private:
    QTimer m_poll;
    QTimer m_stop;
};

// Quotes a path for the shell.
QString quoted(const QString& path)
{
    return QLatin1Char('\'') + QString(path).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

class ProcessRunnerTest : public ::testing::Test {
protected:
    ProcessResult run(const ProcessRequest& request, std::stop_token token = {})
    {
        QElapsedTimer timer;
        timer.start();
        ProcessResult result = test::runTask(runner.run(request, token));
        elapsed = std::chrono::milliseconds(timer.elapsed());
        return result;
    }

    QString marker(const QString& name) const { return markers.filePath(name); }

    ProcessRunner runner;
    std::chrono::milliseconds elapsed{0};
    QTemporaryDir markers;
};

TEST_F(ProcessRunnerTest, CollectsBothStreamsAndTheExitStatus)
{
    const ProcessResult result = run(shell(QStringLiteral("printf 'out put'; printf 'err' >&2; exit 3")));
    EXPECT_EQ(result.terminationReason, Reason::exited);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.standardOutput, QStringLiteral("out put"));
    EXPECT_EQ(result.standardError, QStringLiteral("err"));
    EXPECT_TRUE(result.startedAt.isValid());
    EXPECT_LE(result.startedAt, result.finishedAt);
}

TEST_F(ProcessRunnerTest, PassesArgumentsUnchanged)
{
    ProcessRequest request = shell(QStringLiteral("printf '%s|' \"$@\""));
    request.arguments << QStringLiteral("zero") << QStringLiteral("a b") << QString() << QStringLiteral("\u00E9*");
    EXPECT_EQ(run(request).standardOutput, QStringLiteral("a b||\u00E9*|"));
}

TEST_F(ProcessRunnerTest, EnvironmentIsExactlyTheRequested)
{
    ProcessRequest request;
    request.executablePath = QStringLiteral("/usr/bin/env");
    request.outputLimitBytes = 4096;
    // Empty: the child has no variables at all, not the application's.
    ProcessResult result = run(request);
    EXPECT_EQ(result.terminationReason, Reason::exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, QString());

    request.environment = {{QStringLiteral("ONE"), QStringLiteral("1")}, {QStringLiteral("TWO"), QStringLiteral("a b=c")}};
    result = run(request);
    QStringList lines = result.standardOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.sort();
    EXPECT_EQ(lines, QStringList({QStringLiteral("ONE=1"), QStringLiteral("TWO=a b=c")}));
}

TEST_F(ProcessRunnerTest, RefusesEnvironmentEntriesThatWouldReachTheChildGarbled)
{
    const struct {
        QString key;
        QString value;
        const char* fragment;
    } cases[] = {
        {QStringLiteral("A=B"), QStringLiteral("v"), "contains \u201C=\u201D"},
        {QStringLiteral("A") + QChar(u'\0') + QStringLiteral("B"), QStringLiteral("v"), "NUL"},
        {QStringLiteral("A"), QStringLiteral("x") + QChar(u'\0') + QStringLiteral("y"), "NUL"},
        {QString(), QStringLiteral("v"), "empty name"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(varnulo::test::rowOf(cases, entry));
        ProcessRequest request = shell(QStringLiteral("exit 0"));
        request.environment.insert(entry.key, entry.value);
        const ProcessResult result = run(request);
        EXPECT_EQ(result.terminationReason, Reason::launchFailed) << entry.fragment;
        EXPECT_FALSE(result.exitCode.has_value());
        EXPECT_TRUE(result.standardError.contains(QString::fromUtf8(entry.fragment))) << result.standardError.toStdString();
    }
}

TEST_F(ProcessRunnerTest, ArgumentWithANulCharacterIsALaunchFailureNotACutShortRun)
{
    // Cut at the NUL, the command would be "echo first" and end in success.
    const ProcessResult result =
        run(shell(QStringLiteral("echo first") + QChar(u'\0') + QStringLiteral("; echo second; exit 3")));
    EXPECT_EQ(result.terminationReason, Reason::launchFailed);
    EXPECT_FALSE(result.exitCode.has_value());
    EXPECT_EQ(result.standardOutput, QString());
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("NUL"))) << result.standardError.toStdString();
}

TEST_F(ProcessRunnerTest, RunsInTheRequestedWorkingDirectory)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    ProcessRequest request = shell(QStringLiteral("pwd -P"));
    request.workingDirectory = directory.path();
    EXPECT_EQ(run(request).standardOutput.trimmed(), QDir(directory.path()).canonicalPath());

    request.workingDirectory = std::nullopt;
    EXPECT_EQ(run(request).standardOutput.trimmed(), QDir::current().canonicalPath());

    request.workingDirectory = directory.filePath(QStringLiteral("missing"));
    const ProcessResult missing = run(request);
    EXPECT_EQ(missing.terminationReason, Reason::launchFailed);
    EXPECT_TRUE(missing.standardError.contains(QStringLiteral("missing"))) << missing.standardError.toStdString();
}

TEST_F(ProcessRunnerTest, MissingExecutableIsALaunchFailureWithoutTimeout)
{
    ProcessRequest request = shell(QString(), 0.05);
    request.executablePath = QStringLiteral("/nonexistent/varnulo-no-such-tool");
    const ProcessResult result = run(request);
    EXPECT_EQ(result.terminationReason, Reason::launchFailed);
    EXPECT_FALSE(result.exitCode.has_value());
    EXPECT_EQ(result.standardOutput, QString());
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("/nonexistent/varnulo-no-such-tool")));
    EXPECT_TRUE(result.standardError.contains(QString::fromLocal8Bit(std::strerror(ENOENT)))) << result.standardError.toStdString();
    // The timer never started: nothing comes of it later either (the sanitizers watch; twice the
    // timeout covers a timer that did start).
    ASSERT_TRUE(test::passTimersDueWithin(100ms));
}

TEST_F(ProcessRunnerTest, KeepsExactlyTheFirstBytesUpToTheLimit)
{
    ProcessRequest request = shell(QStringLiteral("head -c 20000 /dev/zero | tr '\\0' a; printf 'bcd' >&2"));
    request.outputLimitBytes = 16384;
    ProcessResult result = run(request);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, QString(16384, QLatin1Char('a')));
    EXPECT_EQ(result.standardError, QStringLiteral("bcd"));

    // Far more than a pipe holds: the child is drained, never blocked, and exits normally.
    request = shell(QStringLiteral("head -c 3000000 /dev/zero | tr '\\0' b; head -c 3000000 /dev/zero >&2; echo done >&2"),
                    20.0);
    request.outputLimitBytes = 16384;
    result = run(request);
    EXPECT_EQ(result.terminationReason, Reason::exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, QString(16384, QLatin1Char('b')));
    EXPECT_EQ(result.standardError.size(), 16384);

    for (qint64 limit : {0LL, -5LL}) {
        SCOPED_TRACE(limit);
        request = shell(QStringLiteral("echo out; echo err >&2"));
        request.outputLimitBytes = limit;
        result = run(request);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardOutput, QString()) << limit;
        EXPECT_EQ(result.standardError, QString()) << limit;
    }
}

TEST_F(ProcessRunnerTest, RepairsOutputCutInsideACharacter)
{
    ProcessRequest request = shell(QStringLiteral("printf 'a\\303\\251'"));
    request.outputLimitBytes = 2;
    EXPECT_EQ(run(request).standardOutput, QStringLiteral("a\uFFFD"));
    request.outputLimitBytes = 3;
    EXPECT_EQ(run(request).standardOutput, QStringLiteral("a\u00E9"));
}

TEST_F(ProcessRunnerTest, TimeoutTerminatesTheChild)
{
    const ProcessResult result = run(shell(QStringLiteral("exec sleep 30"), 0.2));
    EXPECT_EQ(result.terminationReason, Reason::timedOut);
    EXPECT_EQ(result.exitCode, SIGTERM);
    EXPECT_LT(elapsed, 15s); // far below the child's own 30 s
    EXPECT_GE(elapsed, 190ms);
}

TEST_F(ProcessRunnerTest, NoTimeoutForAbsentZeroOrNegative)
{
    for (std::optional<double> timeout : {std::optional<double>(), std::optional<double>(0.0),
                                          std::optional<double>(-1.0), std::optional<double>(-INFINITY)}) {
        const ProcessResult result = run(shell(QStringLiteral("sleep 0.2; exit 4"), timeout));
        EXPECT_EQ(result.terminationReason, Reason::exited);
        EXPECT_EQ(result.exitCode, 4);
    }
}

TEST_F(ProcessRunnerTest, TimeoutsBeyondTheClockAreClampedNotOverflowed)
{
    using std::chrono::milliseconds;
    EXPECT_EQ(ProcessRunner::effectiveTimeout(INFINITY), ProcessRunner::maximumTimeout);
    EXPECT_EQ(ProcessRunner::effectiveTimeout(NAN), ProcessRunner::maximumTimeout);
    EXPECT_EQ(ProcessRunner::effectiveTimeout(1.0e300), ProcessRunner::maximumTimeout);
    EXPECT_EQ(ProcessRunner::effectiveTimeout(1.9e10), ProcessRunner::maximumTimeout);
    EXPECT_EQ(ProcessRunner::effectiveTimeout(std::numeric_limits<double>::max()), ProcessRunner::maximumTimeout);
    EXPECT_EQ(ProcessRunner::effectiveTimeout(12.0), milliseconds(12000));
    EXPECT_EQ(ProcessRunner::effectiveTimeout(1.0e-9), milliseconds(1));
    EXPECT_EQ(ProcessRunner::effectiveTimeout(0.0), std::nullopt);
    EXPECT_EQ(ProcessRunner::effectiveTimeout(-INFINITY), std::nullopt);
    EXPECT_EQ(ProcessRunner::effectiveTimeout(std::nullopt), std::nullopt);
    // A huge timeout neither fires at once nor breaks the run.
    for (double timeout : {double(INFINITY), 1.0e300, 4.0e9}) {
        SCOPED_TRACE(timeout);
        const ProcessResult result = run(shell(QStringLiteral("sleep 0.1; exit 2"), timeout));
        EXPECT_EQ(result.terminationReason, Reason::exited) << timeout;
        EXPECT_EQ(result.exitCode, 2);
    }
}

TEST_F(ProcessRunnerTest, ChildIgnoringSigtermGetsSigkillAfterTheGracePeriod)
{
    // The timeout leaves the shell ample time to set its trap, even on a loaded machine.
    const ProcessResult result =
        run(shell(QStringLiteral("trap '' TERM; echo ready; while :; do sleep 0.05; done"), 0.5));
    EXPECT_EQ(result.terminationReason, Reason::timedOut);
    EXPECT_EQ(result.exitCode, SIGKILL);
    EXPECT_EQ(result.standardOutput, QStringLiteral("ready\n"));
    EXPECT_GE(elapsed, 500ms + ProcessRunner::terminationGracePeriod - 10ms);
    EXPECT_LT(elapsed, 10s);
}

TEST_F(ProcessRunnerTest, CancellationDuringTheRunTerminatesTheChild)
{
    ASSERT_TRUE(markers.isValid());
    std::stop_source source;
    StopWhenFileExists stopper(source, marker(QStringLiteral("started")));
    const ProcessResult result =
        run(shell(QStringLiteral("echo started; : > %1; exec sleep 30").arg(quoted(marker(QStringLiteral("started"))))),
            source.get_token());
    EXPECT_EQ(result.terminationReason, Reason::cancelled);
    EXPECT_EQ(result.exitCode, SIGTERM);
    EXPECT_EQ(result.standardOutput, QStringLiteral("started\n"));
    EXPECT_LT(elapsed, 15s);
}

TEST_F(ProcessRunnerTest, CancellationFromAnotherThreadIsHonoured)
{
    std::stop_source source;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(150ms);
        source.request_stop();
    });
    const ProcessResult result = run(shell(QStringLiteral("exec sleep 30")), source.get_token());
    EXPECT_EQ(result.terminationReason, Reason::cancelled);
    EXPECT_LT(elapsed, 15s);
}

TEST_F(ProcessRunnerTest, CancellationBeforeTheRunEndsItAsCancelled)
{
    std::stop_source source;
    source.request_stop();
    const ProcessResult result = run(shell(QStringLiteral("exec sleep 30")), source.get_token());
    EXPECT_EQ(result.terminationReason, Reason::cancelled);
    EXPECT_LT(elapsed, 15s);
}

TEST_F(ProcessRunnerTest, FirstRequestedReasonWins)
{
    ASSERT_TRUE(markers.isValid());
    const QString stubborn =
        QStringLiteral("trap '' TERM; : > %1; while :; do sleep 0.05; done").arg(quoted(marker(QStringLiteral("trapped"))));
    {
        // Timeout first, cancellation later while the child still lives (it does for 0.5 s + the grace).
        // The timeout's timer starts before the child can write its marker, so it is due first.
        std::stop_source source;
        StopWhenFileExists stopper(source, marker(QStringLiteral("trapped")), 700ms);
        EXPECT_EQ(run(shell(stubborn, 0.5), source.get_token()).terminationReason, Reason::timedOut);
    }
    QFile::remove(marker(QStringLiteral("trapped")));
    {
        // Cancellation first, once the child ignores SIGTERM; then the timeout hits.
        std::stop_source source;
        StopWhenFileExists stopper(source, marker(QStringLiteral("trapped")));
        const ProcessResult result = run(shell(stubborn, 1.0), source.get_token());
        EXPECT_EQ(result.terminationReason, Reason::cancelled);
        EXPECT_EQ(result.exitCode, SIGKILL);
    }
}

TEST_F(ProcessRunnerTest, RunEndsWhenTheChildExitsEvenIfAGrandchildHoldsThePipe)
{
    const ProcessResult result = run(shell(QStringLiteral("sleep 30 & echo $!; echo bye >&2; exit 0")));
    EXPECT_EQ(result.terminationReason, Reason::exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardError, QStringLiteral("bye\n"));
    EXPECT_LT(elapsed, 15s); // far below the grandchild's 30 s
    bool ok = false;
    const pid_t grandchild = result.standardOutput.trimmed().toInt(&ok);
    ASSERT_TRUE(ok) << result.standardOutput.toStdString();
    EXPECT_FALSE(isGone(grandchild)); // it still runs and holds the pipe
    ::kill(grandchild, SIGKILL);
}

TEST_F(ProcessRunnerTest, ProcessGroupIsTheChildsOwnOnlyWhenRequested)
{
    // Field 5 of /proc/<pid>/stat is the process group.
    const QString script = QStringLiteral("echo $$ $(cut -d' ' -f5 /proc/$$/stat)");
    const QStringList grouped = run(shell(script, std::nullopt, true)).standardOutput.split(QLatin1Char(' '));
    ASSERT_EQ(grouped.size(), 2);
    EXPECT_EQ(grouped[0].trimmed(), grouped[1].trimmed());

    const QStringList plain = run(shell(script)).standardOutput.split(QLatin1Char(' '));
    ASSERT_EQ(plain.size(), 2);
    EXPECT_EQ(plain[1].trimmed().toLongLong(), static_cast<qint64>(::getpgrp()));
}

// A cancelled or timed-out run of a group is reported only once everything the group started has
// ended: over the ways a run is ended and the kinds of member the leader leaves behind (one that
// ends on SIGTERM, one that ignores SIGTERM and would write once let go, one hung until it is
// killed), no member is alive when the run returns and none writes afterwards, and the run keeps its
// reason. The members write only when the test lets them, after the run returned, so the verdict
// holds at any machine speed.
TEST_F(ProcessRunnerTest, AnEndedGroupRunReturnsOnlyOnceEveryMemberIsGone)
{
    enum class Way { cancel, timeOut };
    const struct {
        const char* name;
        Way way;
        const char* member; // $1 the ready marker (it gets the member's pid), $2 the go marker, $3 the late write
    } cases[] = {
        {"cancel, member ends on SIGTERM", Way::cancel, "while [ ! -e \"$2\" ]; do sleep 0.01; done; : > \"$3\""},
        {"cancel, member ignores SIGTERM", Way::cancel, "trap '' TERM; while [ ! -e \"$2\" ]; do sleep 0.01; done; : > \"$3\""},
        {"cancel, hung member", Way::cancel, "trap '' TERM; while :; do sleep 0.05; done"},
        {"time-out, member ends on SIGTERM", Way::timeOut, "while [ ! -e \"$2\" ]; do sleep 0.01; done; : > \"$3\""},
        {"time-out, member ignores SIGTERM", Way::timeOut, "trap '' TERM; while [ ! -e \"$2\" ]; do sleep 0.01; done; : > \"$3\""},
        {"time-out, hung member", Way::timeOut, "trap '' TERM; while :; do sleep 0.05; done"},
    };
    ASSERT_TRUE(markers.isValid());
    for (const auto& tested : cases) {
        SCOPED_TRACE(tested.name);
        const auto index = &tested - cases;
        const QString late = marker(QStringLiteral("late-%1").arg(index));
        const QString ready = marker(QStringLiteral("ready-%1").arg(index));
        const QString go = marker(QStringLiteral("go-%1").arg(index));
        // The member says it is ready (with its traps set) by its pid in the ready marker.
        const QString memberScript = marker(QStringLiteral("member-%1.sh").arg(index));
        QFile scriptFile(memberScript);
        ASSERT_TRUE(scriptFile.open(QIODevice::WriteOnly));
        const QByteArray body = QByteArray(tested.member).replace("while", "echo $$ > \"$1.part\" && mv \"$1.part\" \"$1\"; while");
        ASSERT_GT(scriptFile.write(body + "\n"), 0);
        scriptFile.close();
        // The leader dies on SIGTERM and leaves its member behind.
        const QString script = QStringLiteral("sh %1 %2 %3 %4 & while [ ! -e %2 ]; do sleep 0.01; done; wait")
                                   .arg(quoted(memberScript), quoted(ready), quoted(go), quoted(late));
        std::optional<ProcessResult> result;
        // A time-out due before the member was ready tests nothing: longer, until it was.
        for (double timeout = 0.5; timeout < 200 && !QFile::exists(ready); timeout *= 2) {
            std::stop_source source;
            std::optional<StopWhenFileExists> stopper;
            if (tested.way == Way::cancel) {
                stopper.emplace(source, ready);
            }
            result = run(shell(script, tested.way == Way::timeOut ? std::optional<double>(timeout) : std::nullopt, true),
                         source.get_token());
        }
        ASSERT_TRUE(result.has_value());
        QFile readyFile(ready);
        ASSERT_TRUE(readyFile.open(QIODevice::ReadOnly));
        bool ok = false;
        const pid_t member = readyFile.readAll().trimmed().toInt(&ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(isGone(member)) << "a member of the ended group outlived the run";
        EXPECT_EQ(result->terminationReason, tested.way == Way::cancel ? Reason::cancelled : Reason::timedOut);
        // Far below forever: a run that waited for its members' own end would never return.
        EXPECT_LT(elapsed, 60s);
        QFile letGo(go);
        ASSERT_TRUE(letGo.open(QIODevice::WriteOnly));
        letGo.close();
        test::spinFor(1000ms);
        EXPECT_FALSE(QFile::exists(late)) << "a member wrote after the run was reported";
        if (!isGone(member)) {
            ::kill(member, SIGKILL);
        }
    }
}

// What a runner asked to end is counted by that runner alone: the onboarding demo asks its own
// runner whether its last change is still under way, and a rule runner's count must not include it.
// Tried until a look falls while the ended group still runs (between SIGTERM and SIGKILL), however
// slow the machine.
TEST_F(ProcessRunnerTest, ARunnerCountsOnlyTheTerminationsItAskedFor)
{
    ASSERT_TRUE(markers.isValid());
    ProcessRunner other;
    const QString ready = marker(QStringLiteral("ready"));
    const QString script = QStringLiteral("trap '' TERM; : > %1; while :; do sleep 0.05; done").arg(quoted(ready));
    bool looked = false;
    for (int attempt = 0; attempt < 20 && !looked; ++attempt) {
        QFile::remove(ready);
        std::stop_source source;
        StopWhenFileExists stopper(source, ready);
        bool finished = false;
        auto run = [](ProcessRunner& runner, ProcessRequest request, std::stop_token token, bool& finished) -> QCoro::Task<> {
            co_await runner.run(std::move(request), token);
            finished = true;
        };
        auto task = run(runner, shell(script, std::nullopt, true), source.get_token(), finished);
        ASSERT_TRUE(test::waitUntil([&] { return finished || runner.pendingTerminationsOfThisRunner() > 0; }, 60s));
        if (!finished) {
            looked = true;
            EXPECT_EQ(runner.pendingTerminationsOfThisRunner(), 1);
            EXPECT_EQ(other.pendingTerminationsOfThisRunner(), 0) << "another runner's termination counted";
            EXPECT_GE(ProcessRunner::pendingTerminationCount(), 1);
        }
        ASSERT_TRUE(test::waitUntil([&] { return finished; }, 60s));
        EXPECT_EQ(runner.pendingTerminationsOfThisRunner(), 0);
    }
    EXPECT_TRUE(looked);
}

TEST_F(ProcessRunnerTest, TimedOutGroupIsKilledWholeWhenEveryMemberIgnoresSigterm)
{
    const ProcessResult result =
        run(shell(QStringLiteral("trap '' TERM; sleep 30 & echo $!; while :; do sleep 0.05; done"), 0.5, true));
    EXPECT_EQ(result.terminationReason, Reason::timedOut);
    EXPECT_EQ(result.exitCode, SIGKILL);
    bool ok = false;
    const pid_t member = result.standardOutput.trimmed().toInt(&ok);
    ASSERT_TRUE(ok) << result.standardOutput.toStdString();
    const bool gone = test::waitUntil([&] { return isGone(member); }, 10s);
    EXPECT_TRUE(gone);
    if (!gone) {
        ::kill(member, SIGKILL);
    }
}

TEST_F(ProcessRunnerTest, LeavesNoZombieBehind)
{
    ASSERT_TRUE(markers.isValid());
    const QString script = QStringLiteral("echo $$");
    std::stop_source cancelled;
    StopWhenFileExists stopper(cancelled, marker(QStringLiteral("echoed")));
    // Each child prints its ID well before any signal can reach it.
    const ProcessResult results[] = {
        run(shell(script)),
        run(shell(QStringLiteral("echo $$; exec sleep 30"), 0.5)),
        run(shell(QStringLiteral("echo $$; : > %1; exec sleep 30").arg(quoted(marker(QStringLiteral("echoed"))))),
            cancelled.get_token()),
        run(shell(QStringLiteral("echo $$; trap '' TERM; while :; do sleep 0.05; done"), 0.5)),
    };
    for (const ProcessResult& result : results) {
        const pid_t pid = result.standardOutput.trimmed().toInt();
        ASSERT_GT(pid, 0) << result.standardOutput.toStdString();
        EXPECT_TRUE(isReaped(pid)) << pid;
    }
}

TEST_F(ProcessRunnerTest, EventLoopStaysFreeAndRunsOverlap)
{
    // Each child announces itself and then waits for "go", which only this event loop creates once
    // all three announced: run one after the other, or with a blocked loop, they time out instead.
    ASSERT_TRUE(markers.isValid());
    const QString go = marker(QStringLiteral("go"));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        for (const char* name : {"1", "2", "3"}) {
            if (!QFile::exists(marker(QString::fromLatin1(name)))) {
                return;
            }
        }
        QFile file(go);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        poll.stop();
    });
    poll.start(5);
    const auto child = [&](const char* name) {
        return shell(QStringLiteral(": > %1; while [ ! -e %2 ]; do sleep 0.01; done; echo %3")
                         .arg(quoted(marker(QString::fromLatin1(name))), quoted(go), QString::fromLatin1(name)),
                     20.0);
    };
    auto first = runner.run(child("1"), {});
    auto second = runner.run(child("2"), {});
    auto third = runner.run(child("3"), {});
    const ProcessResult results[] = {test::runTask(std::move(first)), test::runTask(std::move(second)),
                                     test::runTask(std::move(third))};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i].terminationReason, Reason::exited) << i;
        EXPECT_EQ(results[i].standardOutput, QStringLiteral("%1\n").arg(i + 1));
    }
}

TEST_F(ProcessRunnerTest, ChildThatExitsAtOnceStillReportsItsStatus)
{
    ProcessRequest request;
    request.executablePath = QStringLiteral("/bin/false");
    const ProcessResult result = run(request);
    EXPECT_EQ(result.terminationReason, Reason::exited);
    EXPECT_EQ(result.exitCode, 1);
}

TEST_F(ProcessRunnerTest, UnrequestedSignalCountsAsExitedWithTheSignalNumber)
{
    const ProcessResult result = run(shell(QStringLiteral("kill -USR1 $$; sleep 1")));
    EXPECT_EQ(result.terminationReason, Reason::exited);
    EXPECT_EQ(result.exitCode, SIGUSR1);
    EXPECT_EQ(result.endingSignalName, QStringLiteral("SIGUSR1"));

    const ProcessResult plain = run(shell(QStringLiteral("exit 10")));
    EXPECT_EQ(plain.exitCode, 10);
    EXPECT_FALSE(plain.endingSignalName.has_value());
}

} // namespace
} // namespace varnulo
