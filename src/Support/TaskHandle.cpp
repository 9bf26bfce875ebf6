/*
 * Starts a coroutine body that run() awaits with the stop token of a State shared between the
 * handle and the running coroutine, so the State lives until both are gone. run() logs and
 * swallows any exception, marks the State done, then resumes every coroutine that finished()
 * suspended.
 */
#include "Support/TaskHandle.h"

#include "Support/Detach.h"

#include <QtGlobal>

namespace varnulo {

TaskHandle::TaskHandle(Body body) : m_state(std::make_shared<State>())
{
    // The coroutine frees itself when it ends; the handle keeps only its stop source.
    detach(run(m_state, std::move(body)));
}

// The task this handle owned is asked to stop before the other's state replaces it.
TaskHandle& TaskHandle::operator=(TaskHandle&& other) noexcept
{
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

TaskHandle::~TaskHandle() { cancel(); }

void TaskHandle::cancel()
{
    if (m_state) {
        m_state->stopSource.request_stop();
    }
}

bool TaskHandle::isRunning() const { return m_state && !m_state->done; }

bool TaskHandle::isCancelled() const { return m_state && m_state->stopSource.stop_requested(); }

std::stop_token TaskHandle::stopToken() const
{
    return m_state ? m_state->stopSource.get_token() : std::stop_token{};
}

QCoro::Task<> TaskHandle::finished() const
{
    // Built through a constructor: g++ 12 destroys brace-initialised temporaries of a
    // co_await expression twice.
    struct Awaiter {
        explicit Awaiter(std::shared_ptr<State> s) : state(std::move(s)) {}
        std::shared_ptr<State> state;
        // No suspension when there is no task or it has already returned.
        bool await_ready() const noexcept { return !state || state->done; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };
    co_await Awaiter(m_state);
}

QCoro::Task<> TaskHandle::run(std::shared_ptr<State> state, Body body)
{
    try {
        co_await body(state->stopSource.get_token());
    } catch (const std::exception& error) {
        qWarning("A background task ended with an error: %s", error.what());
    } catch (...) {
        qWarning("A background task ended with an unknown error.");
    }
    state->done = true;
    // Moved out before resuming, since a resumed waiter may push onto state->waiters while the
    // loop runs.
    auto waiters = std::move(state->waiters);
    for (auto waiter : waiters) {
        waiter.resume();
    }
}

} // namespace varnulo
