#pragma once

#include <QList>

#include <chrono>

namespace varnulo {

// The child processes of this process that are still alive (zombies not counted).
class ChildProcessWatcher {
public:
    static QList<qint64> liveChildren();
    // Ends the process groups the live children lead (each child leads its own) without an event
    // loop: SIGTERM, then SIGKILL to every such group once all are gone or `grace` has passed, so
    // members that ignore SIGTERM or outlive their leader go too. Blocks for at most `grace`.
    static void endChildGroups(std::chrono::milliseconds grace);
};

} // namespace varnulo
