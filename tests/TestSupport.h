#pragma once

#include <QCoroTask>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <chrono>
#include <functional>

namespace varnulo::test {

// Runs the task to its end on a nested event loop and returns its value (or rethrows).
template<typename T>
T runTask(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

// Processes events until `condition` holds or `timeout` passes; returns the last value of `condition`.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Processes events for `duration`.
void spinFor(std::chrono::milliseconds duration);

} // namespace varnulo::test
