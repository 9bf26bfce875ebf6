#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace varnulo {

class ChildProcess;

// Ends a child that was asked to stop, on the main thread's event loop: SIGTERM at once; SIGKILL
// when the child still runs after `afterTerminate`; `gaveUp` when it still runs `afterKill` after
// that. A child leading a process group is signalled as the whole group (the child alone when the
// group call fails), and the group gets SIGKILL after `afterTerminate` also when its leader has
// exited by then: members may have ignored SIGTERM. The child itself is held only weakly.
class ChildTermination {
public:
    struct GracePeriods {
        std::chrono::milliseconds afterTerminate;
        std::chrono::milliseconds afterKill;
    };

    // Each call signals again and starts an escalation of its own; `killed`, when given, is called
    // as SIGKILL goes out (a loaded machine may send it late: a give-up counts from then). Main thread.
    static void begin(const std::shared_ptr<ChildProcess>& child, GracePeriods periods, std::function<void()> gaveUp = {},
                      std::function<void()> killed = {});

    // Children asked to end whose process group (or, without one, who) may still be running; a
    // group counts until every member is gone, also after its leader exited. Main thread.
    static int pendingCount();
    // SIGKILL to each of them: for the last moment before the process exits.
    static void killPending();
    // The process groups among them that still run.
    static std::vector<qint64> pendingGroups();
};

} // namespace varnulo
