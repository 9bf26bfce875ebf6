#pragma once

#include <QCoroTask>
#include <coroutine>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace varnulo {

// Owns one started main-thread task together with the stop source that cancels it.
// QCoro tasks cannot be cancelled and keep running when their handle is dropped, so
// cancellation here is cooperative: the body receives the token and checks it after
// every await. Destroying or replacing the handle requests stop.
class TaskHandle {
public:
    using Body = std::function<QCoro::Task<>(std::stop_token)>;

    TaskHandle() = default;
    // Starts `body` at once (it runs until its first suspension before this returns).
    explicit TaskHandle(Body body);
    TaskHandle(TaskHandle&& other) noexcept = default;
    TaskHandle& operator=(TaskHandle&& other) noexcept;
    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;
    ~TaskHandle();

    // Requests stop; the task ends at its next cancellation check.
    void cancel();
    // True while a task was started and has not returned yet.
    bool isRunning() const;
    bool isCancelled() const;
    std::stop_token stopToken() const;
    // Completes when the task has returned (at once when there is none).
    QCoro::Task<> finished() const;

private:
    struct State {
        std::stop_source stopSource;
        bool done = false;
        std::vector<std::coroutine_handle<>> waiters;
    };
    static QCoro::Task<> run(std::shared_ptr<State> state, Body body);

    std::shared_ptr<State> m_state;
};

} // namespace varnulo
