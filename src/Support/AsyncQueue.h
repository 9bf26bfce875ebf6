#pragma once

#include "Support/EventLoopPost.h"

#include <QCoroTask>
#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <stop_token>

namespace varnulo {

// Unbounded queue with one asynchronous consumer on the main thread.
// Producers never wait; the consumer receives values in push order, and
// `std::nullopt` once the queue is finished and drained, or when its stop token fires.
template<typename T>
class AsyncQueue {
public:
    AsyncQueue() : m_state(std::make_shared<State>()) {}

    void push(T value)
    {
        if (m_state->finished) {
            return;
        }
        m_state->items.push_back(std::move(value));
        wakeConsumer(m_state);
    }

    // After finish(), pushes are ignored; values already queued are still delivered.
    void finish()
    {
        m_state->finished = true;
        wakeConsumer(m_state);
    }

    bool isFinished() const { return m_state->finished; }
    std::size_t pendingCount() const { return m_state->items.size(); }

    QCoro::Task<std::optional<T>> next(std::stop_token token = {})
    {
        auto state = m_state;
        while (true) {
            if (token.stop_requested()) {
                co_return std::nullopt;
            }
            if (!state->items.empty()) {
                T value = std::move(state->items.front());
                state->items.pop_front();
                co_return std::optional<T>(std::move(value));
            }
            if (state->finished) {
                co_return std::nullopt;
            }
            std::weak_ptr<State> weak = state;
            std::stop_callback onStop(token, [weak] {
                postToNextTurn([weak] {
                    if (auto strong = weak.lock()) {
                        wakeConsumer(strong);
                    }
                });
            });
            co_await WaitAwaiter(state);
        }
    }

private:
    struct State {
        std::deque<T> items;
        bool finished = false;
        std::coroutine_handle<> consumer;
        bool wakePosted = false;
    };

    // Constructed, not brace-initialised: g++ 12 destroys brace-initialised temporaries
    // of a co_await expression twice.
    struct WaitAwaiter {
        explicit WaitAwaiter(std::shared_ptr<State> s) : state(std::move(s)) {}
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { state->consumer = handle; }
        void await_resume() const noexcept {}
    };

    // The consumer resumes on a later event-loop turn, never inside the producer's call.
    static void wakeConsumer(const std::shared_ptr<State>& state)
    {
        if (!state->consumer || state->wakePosted) {
            return;
        }
        state->wakePosted = true;
        postToNextTurn([state] {
            state->wakePosted = false;
            auto consumer = std::exchange(state->consumer, nullptr);
            if (consumer) {
                consumer.resume();
            }
        });
    }

    std::shared_ptr<State> m_state;
};

} // namespace varnulo
