#include "Platform/Desktop/ChildProcessWatcher.h"

#include "Platform/Process/ProcessTable.h"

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

} // namespace varnulo
