#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/ProcessTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace varnulo {
namespace {

// A child leading a process group of its own; it exits at once or waits for SIGKILL.
pid_t startGroupLeader(bool exitAtOnce)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        if (!exitAtOnce) {
            ::pause();
        }
        ::_exit(0);
    }
    if (pid > 0) {
        ::setpgid(pid, pid); // either side may win the race; both ask for the same
    }
    return pid;
}

bool listed(pid_t pid)
{
    const QList<ProcessTable::Entry> processes = ProcessTable::runningProcesses();
    return std::any_of(processes.cbegin(), processes.cend(), [pid](const ProcessTable::Entry& entry) {
        return entry.processID == pid && entry.processGroupID == pid && entry.parentProcessID == ::getpid();
    });
}

// A group whose last member is an exited process nobody has reaped yet has ended: waiting for it
// to go would wait out the whole limit at quit. A running member still counts.
TEST(ProcessTableTest, AGroupLeftWithOnlyAZombieCountsAsEnded)
{
    const pid_t running = startGroupLeader(false);
    const pid_t zombie = startGroupLeader(true);
    ASSERT_GT(running, 0);
    ASSERT_GT(zombie, 0);
    siginfo_t info{};
    // Exited, but left unreaped.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);

    EXPECT_TRUE(listed(running));
    EXPECT_TRUE(ChildProcess::processGroupAlive(running));
    EXPECT_FALSE(listed(zombie));
    EXPECT_FALSE(ChildProcess::processGroupAlive(zombie));

    ::kill(running, SIGKILL);
    EXPECT_EQ(::waitpid(running, nullptr, 0), running);
    EXPECT_EQ(::waitpid(zombie, nullptr, 0), zombie);
}

} // namespace
} // namespace varnulo
