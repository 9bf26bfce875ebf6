/*
 * Checks RunningProcessGroups, a list of the process groups of running children. A child started
 * with a group of its own is listed while its ChildProcess is held and gone after it is released;
 * one sharing the test's group never is. A forked process then registers a spawned group, installs
 * the fatal-signal cleanup and aborts, and the group must end with it. processEnded reads /proc to
 * tell a gone or zombie process from one still running.
 */
#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/RunningProcessGroups.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the spawned sleep gets the crashing process's environment.
extern char** environ;

namespace varnulo {
namespace {

// Gone, or a zombie nobody has collected yet: either way no longer running.
bool processEnded(pid_t pid)
{
    // A stat file that cannot be opened means the process is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    // The state letter follows the last ')' (the name in parentheses may itself hold one) and a
    // space, hence close + 2; Z marks a zombie.
    return close >= 0 && text.mid(close + 2, 1) == "Z";
}

TEST(RunningProcessGroupsTest, ChildrenWithAGroupAreListedWhileTheirRunLasts)
{
    ChildProcessSpec spec{QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec sleep 5")}, {}, std::nullopt, true};
    // Null callbacks: nothing here reads output or exit.
    auto grouped = std::make_shared<ChildProcess>(nullptr, nullptr);
    ASSERT_TRUE(grouped->start(spec, nullptr));
    const auto groupID = static_cast<pid_t>(grouped->processID());
    EXPECT_TRUE(RunningProcessGroups::contains(groupID));

    spec.newProcessGroup = false;
    auto plain = std::make_shared<ChildProcess>(nullptr, nullptr);
    ASSERT_TRUE(plain->start(spec, nullptr));
    // Sharing the test's group, this child is never listed.
    EXPECT_FALSE(RunningProcessGroups::contains(static_cast<pid_t>(plain->processID())));
    plain->signalProcess(ChildSignal::kill);

    grouped->signalGroup(ChildSignal::kill);
    // Releasing the ChildProcess is what takes the group off the list, as the next check expects.
    grouped.reset();
    EXPECT_FALSE(RunningProcessGroups::contains(groupID));
    // 0 and 1 are rejected as group IDs.
    EXPECT_FALSE(RunningProcessGroups::add(0));
    EXPECT_FALSE(RunningProcessGroups::add(1));
}

TEST(RunningProcessGroupsTest, ACrashKillsTheGroupsOfRunningChildren)
{
    // The crashing process sends the spawned action's PID through this pipe before it aborts.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t crashing = ::fork();
    ASSERT_GE(crashing, 0);
    if (crashing == 0) {
        // The crashing application: one action with a group of its own, then a fatal signal.
        ::close(report[0]);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // POSIX_SPAWN_SETPGROUP with group 0 makes sleep the leader of a new group whose ID is its
        // PID, the value then registered.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        char program[] = "/bin/sleep";
        char duration[] = "30";
        char* argv[] = {program, duration, nullptr};
        pid_t action = -1;
        if (::posix_spawn(&action, program, nullptr, &attributes, argv, environ) != 0) {
            ::_exit(2);
        }
        RunningProcessGroups::add(action);
        // The group is listed and the cleanup installed before SIGABRT is raised.
        RunningProcessGroups::installFatalSignalCleanup();
        (void)!::write(report[1], &action, sizeof action);
        ::raise(SIGABRT);
        ::_exit(3); // not reached when the signal takes its course
    }
    ::close(report[1]);
    pid_t action = -1;
    ASSERT_EQ(::read(report[0], &action, sizeof action), static_cast<ssize_t>(sizeof action));
    ::close(report[0]);
    int status = 0;
    // Blocks until the aborted process has died.
    ASSERT_EQ(::waitpid(crashing, &status, 0), crashing);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    // The crash must still end the process by SIGABRT after the cleanup.
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    // The action is not this process's child, so it cannot be waited for; /proc is polled instead.
    const bool ended = test::waitUntil([&] { return processEnded(action); });
    // On timeout the test kills the group itself so no sleep outlives it.
    if (!ended) {
        ::kill(-action, SIGKILL);
    }
    EXPECT_TRUE(ended);
}

} // namespace
} // namespace varnulo
