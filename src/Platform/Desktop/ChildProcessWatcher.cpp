/*
 * Finds this process's direct children by filtering the process table for entries whose parent is
 * the current process id. It then hands those ids, with the grace period, to the blocking group
 * termination. The list is a snapshot: children started after the scan are not ended.
 */
#include "Platform/Desktop/ChildProcessWatcher.h"

#include "Platform/Process/BlockingGroupTermination.h"
#include "Platform/Process/ProcessTable.h"

#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace varnulo {

QList<qint64> ChildProcessWatcher::liveChildren()
{
    QList<qint64> children;
    const qint64 self = ::getpid();
    for (const ProcessTable::Entry& process : ProcessTable::runningProcesses()) {
        if (process.parentProcessID == self) {
            children.append(process.processID);
        }
    }
    return children;
}

void ChildProcessWatcher::endChildGroups(std::chrono::milliseconds grace)
{
    const QList<qint64> children = liveChildren();
    BlockingGroupTermination::endGroups(std::vector<qint64>(children.cbegin(), children.cend()), grace,
                                        std::chrono::milliseconds(0));
}

} // namespace varnulo
