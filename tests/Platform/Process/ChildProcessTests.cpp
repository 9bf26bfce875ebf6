/*
 * Exercises ChildProcess by starting /bin/sh scripts and checking what reaches the two callbacks a
 * Recorder hands it, alongside the object's own exit and signal queries. Each test starts a child
 * and polls with test::waitUntil until the exit callback has run. Output checks first call
 * drainAndCloseOutput. The cases cover exit codes against ending signals, the signal dispositions
 * and descriptors a child receives, process groups, launch errors, NUL characters in a spec,
 * reaping of a child handed over, the change-owner entry in the environment, and a tied child
 * started from a short-lived thread.
 */
#include "Platform/Process/ChangeOwner.h"
#include "Platform/Process/ChildProcess.h"
#include "TestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnulo {
namespace {

using namespace std::chrono_literals;

// Collects what one child reports, with the two output streams kept apart.
struct Recorder {
    QByteArray output;
    QByteArray errorOutput;
    // The outer optional says whether the exit callback has run at all; the inner one is the value
    // it was passed, which for a death by signal is the signal's number.
    std::optional<std::optional<int>> exit;

    // The callbacks capture this, so the Recorder must outlive the child; each test declares the
    // Recorder first, so the child is destroyed before it.
    std::shared_ptr<ChildProcess> make()
    {
        return std::make_shared<ChildProcess>(
            [this](ChildOutputStream stream, const QByteArray& chunk) {
                (stream == ChildOutputStream::standardOutput ? output : errorOutput).append(chunk);
            },
            [this](std::optional<int> code) { exit = code; });
    }
};

// Positional fields: program, arguments, an environment holding only PATH, no working directory
// and no process group of its own, as the later tests setting spec.workingDirectory and
// spec.newProcessGroup by name confirm.
ChildProcessSpec shell(const QString& script)
{
    return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, {"PATH=/usr/bin:/bin"}, std::nullopt, false};
}

TEST(ChildProcessTest, DeliversOutputAndExitStatus)
{
    Recorder recorder;
    auto child = recorder.make();
    QString error;
    // One line to each stream, then exit 7, shows that the streams stay apart and that the code
    // arrives unchanged.
    ASSERT_TRUE(child->start(shell(QStringLiteral("echo out; echo err >&2; exit 7")), &error)) << error.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return recorder.exit.has_value(); }));
    // Output is compared only after this drain, the order every output check here keeps.
    child->drainAndCloseOutput();
    EXPECT_EQ(*recorder.exit, 7);
    EXPECT_EQ(child->exitCode(), 7);
    EXPECT_TRUE(child->hasExited());
    EXPECT_EQ(recorder.output, "out\n");
    EXPECT_EQ(recorder.errorOutput, "err\n");
    EXPECT_FALSE(child->signalProcess(ChildSignal::terminate)); // reaped: never signalled again
}

TEST(ChildProcessTest, ResetsIgnoredSignalsForTheChild)
{
    // The application may ignore SIGTERM or SIGPIPE; the child must start with defaults.
    struct sigaction ignore {};
    // SIGTERM is ignored only around start and restored right after it, so the test process is
    // back to its prior disposition whatever the assertions below do.
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(SIGTERM, &ignore, &previous);
    Recorder recorder;
    auto child = recorder.make();
    // exec turns the shell into sleep, so the SIGTERM below reaches sleep itself, which an
    // inherited ignored disposition would let survive.
    const bool started = child->start(shell(QStringLiteral("exec sleep 5")), nullptr);
    sigaction(SIGTERM, &previous, nullptr);
    ASSERT_TRUE(started);
    EXPECT_TRUE(child->signalProcess(ChildSignal::terminate));
    ASSERT_TRUE(test::waitUntil([&] { return recorder.exit.has_value(); }));
    // A death by SIGTERM is reported as the signal's number.
    EXPECT_EQ(*recorder.exit, SIGTERM);
}

TEST(ChildProcessTest, TellsAnExitStatusFromAnEndingSignal)
{
    // Each row pairs a script with the exitCode expected and the ending signal, empty for a normal
    // exit; kill on $$ makes the shell signal itself, so "kill -SEGV $$" gives exitCode SIGSEGV
    // and endingSignal SIGSEGV, while "exit 11" gives 11 and no signal.
    const struct {
        const char* script;
        int code;
        std::optional<int> signal;
    } cases[] = {
        {"exit 11", 11, std::nullopt},
        {"kill -SEGV $$", SIGSEGV, SIGSEGV},
        {"kill -TERM $$", SIGTERM, SIGTERM},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.script);
        Recorder recorder;
        auto child = recorder.make();
        ASSERT_TRUE(child->start(shell(QString::fromLatin1(entry.script)), nullptr)) << entry.script;
        ASSERT_TRUE(test::waitUntil([&] { return recorder.exit.has_value(); })) << entry.script;
        EXPECT_EQ(child->exitCode(), entry.code) << entry.script;
        EXPECT_EQ(child->endingSignal(), entry.signal) << entry.script;
    }
    EXPECT_EQ(ChildProcess::signalName(SIGSEGV), QStringLiteral("SIGSEGV"));
    EXPECT_EQ(ChildProcess::signalName(SIGKILL), QStringLiteral("SIGKILL"));
    // A number with no signal name, 0 here, still yields SIG and the number.
    EXPECT_EQ(ChildProcess::signalName(0), QStringLiteral("SIG0"));
}

TEST(ChildProcessTest, InheritedDescriptorsDoNotReachTheChild)
{
    // As a launcher would leave it: open and not close-on-exec.
    const int inherited = ::open("/dev/null", O_RDONLY);
    // Descriptors 0 to 2 are already open, so this one is at least 3 and not one the child keeps
    // anyway.
    ASSERT_GE(inherited, 3);
    // The descriptor must be inheritable; with close-on-exec already set, its absence in the child
    // would prove nothing.
    ASSERT_EQ(::fcntl(inherited, F_GETFD) & FD_CLOEXEC, 0);
    Recorder recorder;
    auto child = recorder.make();
    // The script first reports whether that descriptor number is open in the child, then ls lists
    // every descriptor the child holds, one per line.
    const bool started = child->start(
        shell(QStringLiteral("if [ -e /proc/self/fd/%1 ]; then echo open; else echo closed; fi; ls /proc/self/fd").arg(inherited)),
        nullptr);
    ::close(inherited);
    ASSERT_TRUE(started);
    ASSERT_TRUE(test::waitUntil([&] { return recorder.exit.has_value(); }));
    child->drainAndCloseOutput();
    // trimmed drops the final newline, so the split gives no empty last line; the first line is
    // the verdict and the rest are ls entries.
    const QList<QByteArray> lines = recorder.output.trimmed().split('\n');
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "closed");
    // Only standard input, output and error (and the directory ls reads) are left.
    EXPECT_LE(lines.size() - 1, 4) << recorder.output.toStdString();
}

TEST(ChildProcessTest, GroupSignalsReachOnlyAGroupOfItsOwn)
{
    Recorder recorder;
    auto plain = recorder.make();
    ASSERT_TRUE(plain->start(shell(QStringLiteral("exec sleep 5")), nullptr));
    EXPECT_FALSE(plain->signalGroup(ChildSignal::kill)); // never the application's own group
    // The first child is killed directly so it is not left sleeping.
    plain->signalProcess(ChildSignal::kill);
    ASSERT_TRUE(test::waitUntil([&] { return recorder.exit.has_value(); }));

    // With newProcessGroup the child leads a group of its own, whose ID equals its process ID, so
    // signalGroup may reach it.
    Recorder grouped;
    auto leader = grouped.make();
    ChildProcessSpec spec = shell(QStringLiteral("exec sleep 5"));
    spec.newProcessGroup = true;
    ASSERT_TRUE(leader->start(spec, nullptr));
    EXPECT_EQ(::getpgid(static_cast<pid_t>(leader->processID())), leader->processID());
    EXPECT_TRUE(leader->signalGroup(ChildSignal::kill));
    ASSERT_TRUE(test::waitUntil([&] { return grouped.exit.has_value(); }));
    EXPECT_EQ(*grouped.exit, SIGKILL);
    // Group IDs 0 and 1 are refused outright.
    EXPECT_FALSE(ChildProcess::signalProcessGroup(0, ChildSignal::kill));
    EXPECT_FALSE(ChildProcess::signalProcessGroup(1, ChildSignal::kill));
}

TEST(ChildProcessTest, LaunchFailuresAreDescribed)
{
    Recorder recorder;
    auto child = recorder.make();
    QString error;
    // shell(QString()) only supplies the other fields; the program is swapped for a path that does
    // not exist, and the error must name it.
    ChildProcessSpec spec = shell(QString());
    spec.program = QStringLiteral("/no/such/program");
    EXPECT_FALSE(child->start(spec, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("/no/such/program")));

    auto other = recorder.make();
    spec = shell(QStringLiteral("true"));
    // A missing working directory must likewise fail start and be named in the error.
    spec.workingDirectory = QStringLiteral("/no/such/folder");
    EXPECT_FALSE(other->start(spec, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("/no/such/folder")));
}

TEST(ChildProcessTest, TextsWithANulCharacterAreRefusedInsteadOfCutShort)
{
    const QString withNul = QStringLiteral("/tmp") + QChar(u'\0') + QStringLiteral("/elsewhere");
    const struct {
        const char* what;
        std::function<void(ChildProcessSpec&)> change;
    } cases[] = {
        {"program", [&](ChildProcessSpec& spec) { spec.program = QStringLiteral("/bin/sh") + QChar(u'\0') + QStringLiteral("x"); }},
        // Cut short, this would run "echo first" and succeed.
        {"argument", [](ChildProcessSpec& spec) { spec.arguments[1] = QStringLiteral("echo first") + QChar(u'\0') + QStringLiteral("; exit 9"); }},
        // Cut short, this would run in /tmp.
        {"working directory", [&](ChildProcessSpec& spec) { spec.workingDirectory = withNul; }},
        {"environment", [](ChildProcessSpec& spec) { spec.environment.append(QByteArray("A=x\0y", 5)); }},
    };
    // Each case puts a NUL into one field of an otherwise valid spec; start must fail with an
    // error mentioning NUL and leave processID at -1, so no process was created.
    for (const auto& entry : cases) {
        Recorder recorder;
        auto child = recorder.make();
        ChildProcessSpec spec = shell(QStringLiteral("echo ran"));
        entry.change(spec);
        QString error;
        EXPECT_FALSE(child->start(spec, &error)) << entry.what;
        EXPECT_TRUE(error.contains(QStringLiteral("NUL"))) << entry.what << ": " << error.toStdString();
        EXPECT_EQ(child->processID(), -1) << entry.what;
    }
}

TEST(ChildProcessTest, ChildLeftBehindIsReapedWhenItExits)
{
    Recorder recorder;
    auto child = recorder.make();
    // sleep 0.3 keeps the child running past the handover, so it exits only after reapWhenExited
    // holds it.
    ASSERT_TRUE(child->start(shell(QStringLiteral("sleep 0.3")), nullptr));
    const pid_t pid = static_cast<pid_t>(child->processID());
    // Ownership moves into reapWhenExited; the test keeps only the PID.
    ChildProcess::reapWhenExited(std::move(child));
    EXPECT_TRUE(test::waitUntil(
        [&] {
            int status = 0;
            // WNOHANG keeps each poll from blocking; the poll passes once waitpid reports ECHILD,
            // meaning no such child of this process remains.
            return ::waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD;
        },
        10s));
    EXPECT_FALSE(recorder.exit.has_value()); // the handlers were dropped
}

// A tied child, and whatever it starts, names this process as the owner of its changes; an
// untied one names none, also when this process was itself started with an owner.
TEST(ChildProcessTest, ATiedChildNamesThisProcessAsTheOwnerOfItsChanges)
{
    // The owner text of the test process, which a tied child must pass on.
    const std::optional<ChangeOwner> self = ChangeOwner::ofThisProcess();
    ASSERT_TRUE(self);
    // Six runs: tied or not, each with no inherited owner entry, one, or two that disagree.
    for (const bool tied : {true, false}) {
        for (const QList<QByteArray>& inherited : {QList<QByteArray>{}, QList<QByteArray>{"VARNULO_CHANGE_OWNER=1 2"},
                                                   QList<QByteArray>{"VARNULO_CHANGE_OWNER=1 2", "VARNULO_CHANGE_OWNER=junk"}}) {
            SCOPED_TRACE(std::string(tied ? "tied" : "untied") + ", inherited entries: " + std::to_string(inherited.size()));
            Recorder recorder;
            auto child = recorder.make();
            // What a grandchild sees, with how many entries the child got.
            ChildProcessSpec spec = shell(QStringLiteral(
                "sh -c 'printf %s \"${VARNULO_CHANGE_OWNER-none}\"'; printf ' %s' \"$(env | grep -c '^VARNULO_CHANGE_OWNER=')\""));
            // Appended after PATH, as if this process had been started with them.
            spec.environment += inherited;
            spec.endWithParent = tied;
            QString error;
            ASSERT_TRUE(child->start(spec, &error)) << error.toStdString();
            ASSERT_TRUE(test::waitUntil([&] { return recorder.exit.has_value(); }));
            child->drainAndCloseOutput();
            // Tied, every inherited entry gives way to exactly one naming this process; untied,
            // all are removed, the junk one too.
            EXPECT_EQ(recorder.output, tied ? self->text() + " 1" : QByteArray("none 0"));
        }
    }
}

// A child tied to its parent goes with the process, not with the thread that asked for it: the
// kernel's parent-death signal follows the thread that forked, so a child started from a thread
// that then ends must live on while the process does.
TEST(ChildProcessTest, AChildTiedToItsParentOutlivesTheThreadThatStartedIt)
{
    qint64 pid = -1;
    QString error;
    // A thread of Qt's, so that the child's notifiers have an event dispatcher to register with.
    std::unique_ptr<QThread> starter(QThread::create([&] {
        // The ChildProcess lives only inside the lambda, with no callbacks; just its PID leaves
        // the thread.
        ChildProcess child({}, {});
        ChildProcessSpec spec;
        spec.program = QStringLiteral("/bin/sleep");
        spec.arguments = {QStringLiteral("30")};
        spec.newProcessGroup = true;
        spec.endWithParent = true;
        if (child.start(spec, &error)) {
            pid = child.processID();
        }
    }));
    starter->start();
    // The thread must have finished, and so ended, before the child is checked.
    ASSERT_TRUE(starter->wait(QDeadlineTimer(30000)));
    // pid stays -1 when start failed, and error then says why.
    ASSERT_GT(pid, 0) << error.toStdString();
    // Time for a death signal, had the ended thread sent one, to have ended the child.
    test::spinFor(1000ms);
    // The child is never reaped by any ChildProcess here, so the test kills it and collects its
    // status itself.
    EXPECT_TRUE(test::processRunning(pid)) << "the child went with the thread that started it";
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    int status = 0;
    ::waitpid(static_cast<pid_t>(pid), &status, 0);
}

} // namespace
} // namespace varnulo
