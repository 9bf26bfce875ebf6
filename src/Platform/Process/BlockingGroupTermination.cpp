/*
 * Gathers the process groups to end from ChildTermination's pending list and RunningProcessGroups,
 * then ends them with SIGTERM, a bounded wait, SIGKILL and a second bounded wait, checking
 * liveness every 20 ms while the calling thread sleeps.
 */
#include "Platform/Process/BlockingGroupTermination.h"

#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/ChildTermination.h"
#include "Platform/Process/RunningProcessGroups.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <vector>

namespace varnulo {
namespace {

constexpr std::chrono::milliseconds pollInterval{20};

std::vector<qint64> runningGroups()
{
    std::vector<qint64> groups = ChildTermination::pendingGroups();
    for (const pid_t group : RunningProcessGroups::list()) {
        groups.push_back(group);
    }
    // Sorted and deduplicated because a group can be in both lists; groups with no running member
    // are dropped so none of them is signalled.
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    std::erase_if(groups, [](qint64 group) { return !ChildProcess::processGroupAlive(group); });
    return groups;
}

void signalAll(const std::vector<qint64>& groups, ChildSignal signal)
{
    for (const qint64 group : groups) {
        ChildProcess::signalProcessGroup(group, signal);
    }
}

// Waits until none of `groups` runs, for at most `bound`; the groups still running.
std::vector<qint64> waitFor(std::vector<qint64> groups, std::chrono::milliseconds bound)
{
    const QDeadlineTimer deadline(bound);
    for (;;) {
        std::erase_if(groups, [](qint64 group) { return !ChildProcess::processGroupAlive(group); });
        if (groups.empty() || deadline.hasExpired()) {
            return groups;
        }
        QThread::msleep(static_cast<unsigned long>(pollInterval.count()));
    }
}

} // namespace

bool BlockingGroupTermination::endAll(std::chrono::milliseconds afterTerminate, std::chrono::milliseconds afterKill)
{
    return endGroups(runningGroups(), afterTerminate, afterKill);
}

bool BlockingGroupTermination::endGroups(std::vector<qint64> groups, std::chrono::milliseconds afterTerminate,
                                         std::chrono::milliseconds afterKill)
{
    // Dead groups are removed first, so signals go only to groups found running. E.g. with
    // afterTerminate 500 ms, a group still alive at 500 ms gets SIGKILL, and the result is true
    // only if it is gone within afterKill.
    std::erase_if(groups, [](qint64 group) { return !ChildProcess::processGroupAlive(group); });
    signalAll(groups, ChildSignal::terminate);
    groups = waitFor(std::move(groups), afterTerminate);
    signalAll(groups, ChildSignal::kill);
    return waitFor(std::move(groups), afterKill).empty();
}

bool BlockingGroupTermination::anyRunning()
{
    return !runningGroups().empty();
}

} // namespace varnulo
