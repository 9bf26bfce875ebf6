#pragma once

#include "Support/EventLoopPost.h"

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

namespace varnulo {

// One thread that runs jobs one at a time, in the order they were handed in. Coroutines on the
// main thread await a job with `co_await worker.run(job)`: the job runs on the worker, and the
// coroutine resumes on the main thread's next event-loop turn with its value or its exception.
// Destroying the worker runs every job already handed in, then joins the thread.
class SerialWorker {
public:
    template<typename T>
    class Awaiter;

    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // The job is handed in when the result is awaited, not before. Name a lambda before awaiting
    // it: g++ 12 mishandles lambdas written inside a co_await expression.
    template<typename Job>
    Awaiter<std::invoke_result_t<Job&>> run(Job job)
    {
        return Awaiter<std::invoke_result_t<Job&>>(*this, std::function<std::invoke_result_t<Job&>()>(std::move(job)));
    }

    // Hands in a job nobody waits for; it still runs before the worker is destroyed. `then` runs
    // on the worker's thread after the job, once the job no longer counts as running.
    void post(std::function<void()> job, std::function<void()> then = {});

    // Runs `work` at once on the calling thread when no job is queued or running, and holds the
    // worker back until it returns; none otherwise. What the jobs handed in so far left behind is
    // then complete, so a quick read of it needs no round trip through the worker. Keep it short:
    // it never touches a file.
    template<typename Work>
    std::optional<std::invoke_result_t<Work&>> runIfIdle(Work work)
    {
        std::lock_guard lock(m_mutex);
        if (m_running || !m_jobs.empty()) {
            return std::nullopt;
        }
        return work();
    }

    // True on the worker's own thread.
    bool isWorkerThread() const noexcept;

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    struct Job {
        std::function<void()> work;
        std::function<void()> then;
    };

    std::deque<Job> m_jobs;
    bool m_running = false;
    bool m_stopping = false;
    std::thread m_thread;
};

template<typename T>
class SerialWorker::Awaiter {
public:
    Awaiter(SerialWorker& worker, std::function<T()> job) : m_worker(worker), m_job(std::move(job)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        auto outcome = m_outcome;
        auto work = [outcome, job = std::move(m_job)]() mutable {
            try {
                if constexpr (std::is_void_v<T>) {
                    job();
                    outcome->value.emplace();
                } else {
                    outcome->value.emplace(job());
                }
            } catch (...) {
                outcome->error = std::current_exception();
            }
        };
        // Resumed once the worker counts as idle again, so the caller's next quick read finds it so.
        m_worker.post(std::move(work), [handle] { postToNextTurn([handle] { handle.resume(); }); });
    }

    T await_resume()
    {
        if (m_outcome->error) {
            std::rethrow_exception(m_outcome->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*m_outcome->value);
        }
    }

private:
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
        std::exception_ptr error;
    };

    SerialWorker& m_worker;
    std::function<T()> m_job;
    std::shared_ptr<Outcome> m_outcome = std::make_shared<Outcome>();
};

} // namespace varnulo
