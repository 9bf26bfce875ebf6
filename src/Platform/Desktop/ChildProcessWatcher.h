#pragma once

#include <QList>

namespace varnulo {

// The child processes of this process that are still alive (zombies not counted).
class ChildProcessWatcher {
public:
    static QList<qint64> liveChildren();
};

} // namespace varnulo
