#pragma once

#include <functional>

namespace varnulo {

// The threads children are started from. The kernel's parent-death signal follows the thread that
// started the child, not the process: a child tied to its parent would be killed when a
// short-lived caller thread (a worker, a pool thread) ended. The main thread lasts as long as the
// process, so it starts its children itself; every other caller hands the start to one thread
// that is started once and never ends before the process does. Either way a tied child goes
// exactly when the program that started it goes.
class ForkingThread {
public:
    // Runs `work` on the calling thread when it is the main thread, else on the forking thread,
    // and returns once it has run. Any thread may call; the other threads' calls take turns.
    static void run(const std::function<void()>& work);
};

} // namespace varnulo
