/*
 * Tests ChangeOwner, which identifies a process by its id together with its start time. Each row
 * of the first test forks an idle child, puts it into one process state, and checks hasEnded;
 * every row ends by killing and collecting the child. The second test checks that parse accepts
 * what text() writes and rejects each malformed form listed.
 */
#include "Platform/Process/ChangeOwner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace varnulo {
namespace {

// A child that waits for signals and does nothing else: only async-signal-safe calls after the
// fork, as the test process has other threads.
pid_t startIdleChild()
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child waits for signals indefinitely; SIGSTOP stops it and SIGKILL ends it.
        for (;;) {
            ::pause();
        }
    }
    return pid;
}

void reap(pid_t pid)
{
    int status = 0;
    // Retries only when a signal interrupts the wait. Any other failure, such as ECHILD for a
    // child already collected, ends the loop.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Whether an owner counts as ended, for every state its process can be in when a stand-in asks.
TEST(ChangeOwnerTest, HasEndedExactlyWhenItsProcessIsNoLongerRunning)
{
    enum class State { running, stopped, zombie, reaped, numberTakenByALaterProcess };
    const struct {
        State state;
        const char* name;
        bool ended;
    } rows[] = {
        {State::running, "running", false},
        {State::stopped, "stopped", false},
        {State::zombie, "exited, not yet collected", true},
        {State::reaped, "exited and collected", true},
        {State::numberTakenByALaterProcess, "its number now another process's", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const pid_t pid = startIdleChild();
        ASSERT_GT(pid, 0);
        // Taken while the child runs, so it records the child's real start time.
        std::optional<ChangeOwner> owner = ChangeOwner::ofProcess(pid);
        ASSERT_TRUE(owner);
        siginfo_t info{};
        switch (row.state) {
        case State::running:
            break;
        case State::stopped:
            ::kill(pid, SIGSTOP);
            // Blocks until the child has actually stopped, and WNOWAIT leaves that state for a
            // later wait to collect.
            ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOWAIT), 0);
            break;
        case State::zombie:
            ::kill(pid, SIGKILL);
            // Waits for the exit but leaves the zombie.
            ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
            break;
        case State::reaped:
            ::kill(pid, SIGKILL);
            reap(pid);
            break;
        case State::numberTakenByALaterProcess:
            // Same process number, but a start time one higher. That is the identity of some other
            // process, so it counts as ended even though the child still runs.
            owner = ChangeOwner::parse(QByteArray::number(pid) + ' ' + QByteArray::number(owner->startTime() + 1));
            ASSERT_TRUE(owner);
            break;
        }
        EXPECT_EQ(owner->hasEnded(), row.ended);
        ::kill(pid, SIGKILL);
        reap(pid);
    }
    const std::optional<ChangeOwner> self = ChangeOwner::ofThisProcess();
    ASSERT_TRUE(self);
    EXPECT_FALSE(self->hasEnded());
    EXPECT_EQ(self->processID(), ::getpid());
}

TEST(ChangeOwnerTest, ReadsOnlyWhatItWritesItself)
{
    const std::optional<ChangeOwner> self = ChangeOwner::ofThisProcess();
    ASSERT_TRUE(self);
    const std::optional<ChangeOwner> again = ChangeOwner::parse(self->text());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->processID(), self->processID());
    EXPECT_EQ(again->startTime(), self->startTime());
    // The environment entry is VARNULO_CHANGE_OWNER= followed by exactly the text() form.
    EXPECT_EQ(ChangeOwner::environmentEntryOfThisProcess(), QByteArray("VARNULO_CHANGE_OWNER=") + self->text());

    // Rejected forms: a missing start time, stray or doubled spaces, non-digits, a negative or
    // zero pid, an extra field, trailing characters, a pid beyond 32 bits and a start time beyond
    // 64 bits.
    for (const char* text : {"", "123", "123 ", " 123 456", "abc 1", "-1 5", "0 5", "1 2 3", "123 45x", "123  456",
                             "99999999999 1", "1 99999999999999999999999"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ChangeOwner::parse(QByteArrayView(text)));
    }
}

} // namespace
} // namespace varnulo
