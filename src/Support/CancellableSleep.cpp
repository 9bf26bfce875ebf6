/*
 * Implements sleepFor as an awaiter that owns a single-shot precise QTimer and a stop callback,
 * with a shared SleepState holding the suspended handle and the outcome. The timer's timeout and a
 * stop request both post finish to a later turn; the first to run records its outcome and resumes
 * the task, and later ones do nothing. Durations are rounded up to whole milliseconds and clamped
 * to the int range before the timer starts.
 */
#include "Support/CancellableSleep.h"

#include "Support/EventLoopPost.h"

#include <QTimer>
#include <limits>
#include <memory>
#include <optional>

namespace varnulo {
namespace {

struct SleepState {
    QTimer timer;
    std::coroutine_handle<> handle;
    bool finished = false;
    SleepOutcome outcome = SleepOutcome::completed;

    void finish(SleepOutcome result)
    {
        // Both a timeout and a cancellation can be posted, and only the first may resume the
        // coroutine.
        if (finished) {
            return;
        }
        finished = true;
        outcome = result;
        // Stopping the timer after a cancellation keeps a later timeout from being posted.
        timer.stop();
        if (handle) {
            handle.resume();
        }
    }
};

class SleepAwaiter {
public:
    SleepAwaiter(std::chrono::milliseconds duration, std::stop_token token)
        : m_duration(duration), m_token(std::move(token)), m_state(std::make_shared<SleepState>())
    {
    }

    bool await_ready() const noexcept { return m_token.stop_requested(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        auto state = m_state;
        state->handle = handle;
        state->timer.setSingleShot(true);
        state->timer.setTimerType(Qt::PreciseTimer);
        // Both ends of the sleep resume the task on a later event-loop turn, never from inside
        // the timer's own signal or a queued call on it: the resumed task may destroy the timer.
        std::weak_ptr<SleepState> weak = state;
        auto finishLater = [weak](SleepOutcome outcome) {
            postToNextTurn([weak, outcome] {
                // If the awaiter and its state are gone before the posted call runs, the lock
                // fails and nothing is resumed.
                if (auto strong = weak.lock()) {
                    strong->finish(outcome);
                }
            });
        };
        QObject::connect(&state->timer, &QTimer::timeout, &state->timer,
                         [finishLater] { finishLater(SleepOutcome::completed); });
        state->timer.start(m_duration);
        // The stop request may come from any thread.
        m_callback = std::make_unique<std::stop_callback<Callback>>(
            m_token, [finishLater] { finishLater(SleepOutcome::cancelled); });
    }

    SleepOutcome await_resume()
    {
        // When await_ready returned true, await_suspend never ran, so no handle was stored.
        if (!m_state->handle) {
            return SleepOutcome::cancelled; // stop was requested before suspending
        }
        m_callback.reset();
        return m_state->outcome;
    }

private:
    using Callback = std::function<void()>;
    std::chrono::milliseconds m_duration;
    std::stop_token m_token;
    std::shared_ptr<SleepState> m_state;
    std::unique_ptr<std::stop_callback<Callback>> m_callback;
};

std::chrono::milliseconds clampedMilliseconds(std::chrono::nanoseconds duration)
{
    using namespace std::chrono;
    if (duration <= nanoseconds::zero()) {
        return milliseconds::zero();
    }
    // The limit is the int maximum in milliseconds.
    const auto limit = milliseconds(std::numeric_limits<int>::max());
    // Rounding is upward, so 1 ns becomes 1 ms and 1.5 ms becomes 2 ms; a positive duration never
    // collapses to zero.
    const auto rounded = ceil<milliseconds>(duration);
    return rounded > limit ? limit : rounded;
}

} // namespace

QCoro::Task<SleepOutcome> sleepFor(std::chrono::nanoseconds duration, std::stop_token token)
{
    co_return co_await SleepAwaiter(clampedMilliseconds(duration), std::move(token));
}

} // namespace varnulo
