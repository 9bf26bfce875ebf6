/*
 * Keeps a main-thread list of children asked to end and escalates each from SIGTERM to SIGKILL on
 * single-shot timers. begin() records the child, and its group when it leads one, then signals it
 * and schedules the kill step. The list holds each child weakly, so a destroyed ChildProcess no
 * longer counts unless its group still has live members. pendingCount() prunes ended entries,
 * pendingGroups() reports live groups without pruning, and killPending() empties the list and
 * SIGKILLs what still runs.
 */
#include "Platform/Process/ChildTermination.h"

#include "Platform/Process/ChildProcess.h"

#include <QTimer>

#include <algorithm>
#include <vector>

namespace varnulo {
namespace {

// What was asked to end and may not have ended yet; main thread only.
struct PendingTermination {
    // Fixed when the entry is first remembered; a group entry stays pending after the child object
    // is destroyed, for as long as any member runs.
    qint64 groupID = 0; // 0: the child alone
    std::weak_ptr<ChildProcess> child;

    bool stillRunning() const
    {
        if (groupID > 0) {
            return ChildProcess::processGroupAlive(groupID);
        }
        // Without a group, a child counts only while its object exists and has not been reaped.
        const auto process = child.lock();
        return process && !process->hasExited();
    }
};

std::vector<PendingTermination>& pendingTerminations()
{
    static std::vector<PendingTermination> pending;
    return pending;
}

void remember(const std::shared_ptr<ChildProcess>& child, qint64 groupID)
{
    auto& pending = pendingTerminations();
    // Matching is by ownership, and the weak pointer keeps the control block alive, so an entry
    // whose child was destroyed never matches a new child.
    const auto sameChild = [&child](const PendingTermination& entry) {
        return !entry.child.owner_before(child) && !child.owner_before(entry.child);
    };
    // A repeated begin() for the same child keeps the first entry and its group ID, but still
    // signals again.
    if (std::any_of(pending.cbegin(), pending.cend(), sameChild)) {
        return;
    }
    // At 64 entries the list is pruned before growing; it still grows when all of them still run.
    if (pending.size() >= 64) {
        ChildTermination::pendingCount(); // drops what has ended
    }
    pending.push_back({groupID, child});
}

void send(ChildProcess& child, ChildSignal signal)
{
    // The child alone gets the signal when it leads no group or the group call fails.
    if (!child.signalGroup(signal)) {
        child.signalProcess(signal);
    }
}

} // namespace

void ChildTermination::begin(const std::shared_ptr<ChildProcess>& child, GracePeriods periods, std::function<void()> gaveUp,
                             std::function<void()> killed)
{
    // The leader's process ID doubles as the group ID.
    const qint64 groupID = child->leadsProcessGroup() ? child->processID() : 0;
    remember(child, groupID);
    send(*child, ChildSignal::terminate);

    const std::weak_ptr<ChildProcess> weakChild = child;
    QTimer::singleShot(periods.afterTerminate, Qt::PreciseTimer,
                       [weakChild, groupID, periods, gaveUp = std::move(gaveUp), killed = std::move(killed)] {
        const auto running = weakChild.lock();
        if (!running || running->hasExited()) {
            // The leader is gone, but members of its group may have ignored SIGTERM.
            if (groupID > 0) {
                ChildProcess::signalProcessGroup(groupID, ChildSignal::kill);
                if (killed) {
                    killed();
                }
            }
            // A lone child that has already exited gets nothing, and `killed` is not called.
            return;
        }
        // Still running after `afterTerminate`: SIGKILL goes out, and the give-up timer counts
        // from here.
        send(*running, ChildSignal::kill);
        if (killed) {
            killed();
        }
        QTimer::singleShot(periods.afterKill, Qt::PreciseTimer, [weakChild, gaveUp] {
            const auto survivor = weakChild.lock();
            // Nothing fires when the ChildProcess was destroyed meanwhile, since only the weak
            // pointer was captured.
            if (survivor && !survivor->hasExited() && gaveUp) {
                gaveUp();
            }
        });
    });
}

int ChildTermination::pendingCount()
{
    auto& pending = pendingTerminations();
    std::erase_if(pending, [](const PendingTermination& entry) { return !entry.stillRunning(); });
    return static_cast<int>(pending.size());
}

std::vector<qint64> ChildTermination::pendingGroups()
{
    std::vector<qint64> groups;
    for (const PendingTermination& entry : pendingTerminations()) {
        // Entries are not pruned here; lone children are left out.
        if (entry.groupID > 0 && entry.stillRunning()) {
            groups.push_back(entry.groupID);
        }
    }
    return groups;
}

void ChildTermination::killPending()
{
    // The list is swapped out empty first, so every entry is dropped whether or not it still ran.
    for (const PendingTermination& entry : std::exchange(pendingTerminations(), {})) {
        if (!entry.stillRunning()) {
            continue;
        }
        if (entry.groupID > 0) {
            ChildProcess::signalProcessGroup(entry.groupID, ChildSignal::kill);
        } else if (const auto child = entry.child.lock()) {
            child->signalProcess(ChildSignal::kill);
        }
    }
}

} // namespace varnulo
