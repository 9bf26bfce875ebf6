/*
 * Opens the gate and resumes its waiters on later turns.
 */
#include "Fakes/Gate.h"

#include "Support/EventLoopPost.h"

#include <utility>

namespace varnulo::test {

void Gate::open()
{
    m_open = true;
    // Emptied before resuming, with each resume posted to the next turn, so open returns before
    // any waiter runs.
    auto waiters = std::exchange(m_waiters, {});
    for (auto handle : waiters) {
        postToNextTurn([handle] { handle.resume(); });
    }
}

} // namespace varnulo::test
