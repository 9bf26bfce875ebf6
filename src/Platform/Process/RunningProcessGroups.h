#pragma once

#include <sys/types.h>

#include <vector>

namespace varnulo {

// The process groups of children still running, in a fixed table that a fatal-signal handler
// can walk without allocating or locking: when the application crashes, its actions must not
// go on without it.
class RunningProcessGroups {
public:
    static constexpr int capacity = 256;

    // False when the table is full (that group is then left to the ordinary cancellation).
    static bool add(pid_t groupID);
    static void remove(pid_t groupID);
    static bool contains(pid_t groupID);
    // The groups in the table now. Not async-signal-safe.
    static std::vector<pid_t> list();

    // SIGKILL to every group in the table. Async-signal-safe.
    static void killAll();

    // Installs, once, handlers of the fatal signals that kill every group and then let the
    // signal take its course. A crash reporter installed later calls killAll() itself.
    static void installFatalSignalCleanup();
};

} // namespace varnulo
