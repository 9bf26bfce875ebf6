#include "Platform/Desktop/ChildProcessWatcher.h"

#include "Platform/Process/ProcessTable.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <csignal>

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
    const QList<qint64> groups = liveChildren();
    for (const qint64 group : groups) {
        ::kill(-static_cast<pid_t>(group), SIGTERM);
    }
    // Zombies do not count: nothing reaps them while the event loop stands still.
    const auto anyMemberLeft = [&groups] {
        const QList<ProcessTable::Entry> processes = ProcessTable::runningProcesses();
        return std::any_of(processes.cbegin(), processes.cend(),
                           [&groups](const ProcessTable::Entry& process) { return groups.contains(process.processGroupID); });
    };
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < grace.count() && anyMemberLeft()) {
        QThread::msleep(20);
    }
    for (const qint64 group : groups) {
        ::kill(-static_cast<pid_t>(group), SIGKILL);
    }
}

} // namespace varnulo
