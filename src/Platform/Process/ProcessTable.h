#pragma once

#include <QList>

namespace varnulo {

// The processes of this host as /proc lists them, zombies left out.
class ProcessTable {
public:
    struct Entry {
        qint64 processID = 0;
        qint64 parentProcessID = 0;
        qint64 processGroupID = 0;
    };

    static QList<Entry> runningProcesses();
};

} // namespace varnulo
