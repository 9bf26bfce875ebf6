#pragma once

#include <QtGlobal>

#include <chrono>
#include <vector>

namespace varnulo {

// Ends, without the event loop, every process group this process started that may still run: the
// groups of running children and those already asked to end. For a process that is about to go
// without its event loop turning again (the X server gone) and must not put a setting back while
// something it started could still write it. Blocks the calling thread.
class BlockingGroupTermination {
public:
    // SIGTERM to each group, SIGKILL to the groups still running after `afterTerminate`, then a
    // wait of at most `afterKill`. True when none of them is left running.
    static bool endAll(std::chrono::milliseconds afterTerminate, std::chrono::milliseconds afterKill);
    // The same for the given groups (zombies not counted as running).
    static bool endGroups(std::vector<qint64> groups, std::chrono::milliseconds afterTerminate,
                          std::chrono::milliseconds afterKill);
    // Whether any such group still runs (zombies not counted).
    static bool anyRunning();
};

} // namespace varnulo
