#pragma once

#include <QObject>
#include <QPointer>
#include <coroutine>
#include <functional>

namespace varnulo {

// Runs `work` on the main thread's next event-loop turn. Safe to call from any thread.
void postToNextTurn(std::function<void()> work);

// Same, but the work is dropped when `context` is destroyed before the turn comes.
void postToNextTurn(QObject* context, std::function<void()> work);

// `co_await nextTurn();` resumes the caller on the main thread's next event-loop turn,
// after everything already posted.
struct NextTurnAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        postToNextTurn([handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

inline NextTurnAwaiter nextTurn() { return {}; }

} // namespace varnulo
