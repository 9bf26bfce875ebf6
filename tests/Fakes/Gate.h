#pragma once

#include <coroutine>
#include <vector>

namespace varnulo::test {

// A gate that coroutines wait on until the test opens it; waiters resume on a later turn.
class Gate {
public:
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> handle) { gate->m_waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }
    void open();
    bool isOpen() const { return m_open; }
    // Whether a coroutine waits here now: the marker that it got this far.
    bool hasWaiters() const { return !m_waiters.empty(); }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace varnulo::test
