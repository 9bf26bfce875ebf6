#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace varnulo {

// The processes of this host as /proc lists them, zombies left out.
class ProcessTable {
public:
    struct Entry {
        qint64 processID = 0;
        qint64 parentProcessID = 0;
        qint64 processGroupID = 0;
    };

    // One process's line of /proc/<pid>/stat, the fields read here.
    struct Status {
        char state = '?';
        qint64 parentProcessID = 0;
        qint64 processGroupID = 0;
        // The kernel's flags for the process (PF_*).
        unsigned long flags = 0;
        // Clock ticks after boot.
        unsigned long long startTime = 0;
    };

    static QList<Entry> runningProcesses();
    // `process` is a number or "self"; none when there is no such process (or /proc cannot say).
    static std::optional<Status> statusOf(const QString& process);
};

} // namespace varnulo
