#pragma once

#include <functional>

namespace varnulo {

// The one thread every child is forked from. The kernel's parent-death signal follows the thread
// that forked, not the process: a child tied to its parent would be killed when a short-lived
// caller thread (a worker, a pool thread) ended. This thread is started once and never ends before
// the process does, so a tied child goes exactly when the program that started it goes.
class ForkingThread {
public:
    // Runs `work` on that thread and returns once it has run. Any thread may call; calls take turns.
    static void run(const std::function<void()>& work);
};

} // namespace varnulo
