/*
 * Tests ChildTermination, which takes a running ChildProcess and ends it with SIGTERM, then
 * SIGKILL once a grace period has passed, and counts terminations still under way in pendingCount.
 * The Child helper starts a /bin/sh script and waits for it to print ready, so its traps are in
 * place before termination begins. One test runs five scripts through the escalation, with and
 * without a process group. The other shows killPending sending SIGKILL at once despite hour-long
 * periods.
 */
#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/ChildTermination.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>

namespace varnulo {
namespace {

using namespace std::chrono_literals;

// Holds what one script reports; process is shared because ChildTermination::begin is handed the
// same pointer.
struct Child {
    QByteArray output;
    std::optional<std::optional<int>> exit;
    std::shared_ptr<ChildProcess> process;

    // Starts `script` and waits until it has printed "ready", so its signal dispositions are set.
    bool start(const QString& script, bool processGroup)
    {
        process = std::make_shared<ChildProcess>(
            [this](ChildOutputStream, const QByteArray& chunk) { output.append(chunk); },
            [this](std::optional<int> code) { exit = code; });
        ChildProcessSpec spec{QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, {"PATH=/usr/bin:/bin"}, std::nullopt,
                              processGroup};
        // Fails if the launch fails or no ready arrives within waitUntil's limit.
        return process->start(spec, nullptr) && test::waitUntil([this] { return output.contains("ready"); });
    }
};

// SIGTERM first; SIGKILL for what is still running after the grace period, to the whole group
// also when its leader has left; nothing is left running and nothing stays pending.
TEST(ChildTerminationTest, EscalatesFromSigtermToSigkillForTheChildOrItsWholeGroup)
{
    // endingSignal is what the exit callback must report for the leader: SIGTERM when it leaves on
    // it, SIGKILL when its trap ignores it. In the fourth row the leader leaves on SIGTERM while a
    // subshell ignoring it keeps the group alive, so only the group check shows that SIGKILL
    // reached it.
    const struct {
        const char* name;
        const char* script;
        bool processGroup;
        int endingSignal;
    } cases[] = {
        {"child leaving on SIGTERM", "echo ready; exec sleep 30", false, SIGTERM},
        {"child ignoring SIGTERM", "trap '' TERM; echo ready; exec sleep 30", false, SIGKILL},
        {"group leaving on SIGTERM", "sleep 30 & echo ready; wait", true, SIGTERM},
        {"group member ignoring SIGTERM after its leader left", "(trap '' TERM; echo ready; exec sleep 30) & wait", true,
         SIGTERM},
        {"group ignoring SIGTERM", "trap '' TERM; sleep 30 & echo ready; wait", true, SIGKILL},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        Child child;
        ASSERT_TRUE(child.start(QString::fromUtf8(entry.script), entry.processGroup));
        // Taken before termination; with a group of its own the leader's PID is also the group ID,
        // needed after the leader has gone.
        const qint64 groupID = child.process->processID();
        bool gaveUp = false;
        // Two 300 ms periods keep the escalation short; the last callback must not run, since
        // every child here ends.
        ChildTermination::begin(child.process, {300ms, 300ms}, [&gaveUp] { gaveUp = true; });

        ASSERT_TRUE(test::waitUntil([&] { return child.exit.has_value(); }));
        EXPECT_EQ(*child.exit, entry.endingSignal);
        EXPECT_FALSE(gaveUp) << "the child ended";
        if (entry.processGroup) {
            EXPECT_TRUE(test::waitUntil([&] { return !ChildProcess::processGroupAlive(groupID); }))
                << "a member of the group is still running";
        }
        // pendingCount must fall back to 0, so no entry outlives its child into the next row.
        EXPECT_TRUE(test::waitUntil([] { return ChildTermination::pendingCount() == 0; }));
    }
}

// The last moment before the process exits does not wait for the grace period.
TEST(ChildTerminationTest, KillsWhatIsPendingAtOnceWhenAsked)
{
    Child child;
    ASSERT_TRUE(child.start(QStringLiteral("trap '' TERM; sleep 30 & echo ready; wait"), true));
    const qint64 groupID = child.process->processID();
    bool gaveUp = false;
    // An hour for each period, so only killPending can end this group within the test.
    ChildTermination::begin(child.process, {1h, 1h}, [&gaveUp] { gaveUp = true; });
    ASSERT_EQ(ChildTermination::pendingCount(), 1);

    // Sends SIGKILL now, reaching the leader and the sleep in its group.
    ChildTermination::killPending();
    ASSERT_TRUE(test::waitUntil([&] { return child.exit.has_value(); }));
    EXPECT_EQ(*child.exit, SIGKILL);
    EXPECT_TRUE(test::waitUntil([&] { return !ChildProcess::processGroupAlive(groupID); }));
    EXPECT_EQ(ChildTermination::pendingCount(), 0);
    EXPECT_FALSE(gaveUp);
}

} // namespace
} // namespace varnulo
