#pragma once

#include "Support/EventLoopPost.h"

#include <coroutine>
#include <memory>
#include <vector>

namespace varnulo::test {

// Holds back replies until a test releases them, in any order. Each waiter resumes on a later
// event-loop turn, never inside release().
class ReplyGate {
public:
    struct Slot {
        bool released = false;
        std::coroutine_handle<> waiter;
    };

    struct Awaiter {
        std::shared_ptr<Slot> slot;
        bool await_ready() const noexcept { return slot->released; }
        void await_suspend(std::coroutine_handle<> handle) const { slot->waiter = handle; }
        void await_resume() const noexcept {}
    };

    // A new held slot, numbered from 0 in the order of the calls.
    Awaiter hold()
    {
        m_slots.push_back(std::make_shared<Slot>());
        return Awaiter{m_slots.back()};
    }

    std::size_t heldCount() const { return m_slots.size(); }

    void release(std::size_t index)
    {
        const std::shared_ptr<Slot> slot = m_slots.at(index);
        if (slot->released) {
            return;
        }
        slot->released = true;
        if (slot->waiter) {
            const std::coroutine_handle<> waiter = slot->waiter;
            postToNextTurn([waiter] { waiter.resume(); });
        }
    }

    void releaseAll()
    {
        for (std::size_t index = 0; index < m_slots.size(); ++index) {
            release(index);
        }
    }

private:
    std::vector<std::shared_ptr<Slot>> m_slots;
};

} // namespace varnulo::test
