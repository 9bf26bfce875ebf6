#pragma once

#include <cstdint>

#include <QCoroTask>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>

#include <exception>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>

#include <chrono>
#include <functional>

// GoogleTest looks for a printer beside the type, in Qt's namespace (the global one): a failing
// comparison shows a QString as quoted text instead of its bytes. Every suite has this header in
// its precompiled headers, so every one prints the same way.
void PrintTo(const QString& text, std::ostream* out);

namespace varnulo::test {

// Runs the task to its end on a nested event loop and returns its value, or rethrows what it
// threw. (QCoro's own waitFor never leaves its loop when the task throws.)
template<typename T>
T runTask(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto body = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                result = true;
            } else {
                result.emplace(co_await task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = body();
    if (!done) {
        loop.exec();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

// Processes events until `condition` holds or `timeout` passes; returns the last value of `condition`.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Processes events until one whole pass delivers no posted work (queued calls and signals, zero
// timers): the work posted so far, and whatever that work posts in turn, has run. Timers that are not yet due and work on other threads are not
// waited for; a test that must prove something never happens waits for a later marker instead.
// Returns false when the event loop never went quiet within `timeout`.
[[nodiscard]] bool drainEvents(std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Waits until a precise timer started now with `duration` fires, then drains: due timers fire in
// the order of their deadlines, so every timer that was due by then has fired and its work has run.
// (A coarse timer may fire up to 5 % of its interval late: leave a margin.)
[[nodiscard]] bool passTimersDueWithin(std::chrono::milliseconds duration);

// Processes events for `duration`.
void spinFor(std::chrono::milliseconds duration);

// Names a row of a table without a name column by its position.
template<typename Table, typename Row>
std::string rowOf(const Table& table, const Row& row)
{
    return "row " + std::to_string(&row - std::data(table));
}

// Whether the process exists and is not a zombie.
bool processRunning(qint64 pid);

// Files as another program writes them: in place (truncated, then written), or written beside and
// renamed over the path. The whole content, or an empty one when it cannot be read. In a namespace
// of their own: suites with stricter helpers of these names bring in the whole test namespace.
namespace files {
void writeFile(const QString& path, const QByteArray& data);
void replaceByRename(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);
} // namespace files

// The seed of a seeded randomized test: VARNULO_TEST_SEED when set, to replay a failure, else a
// fresh one. Name it in the test's trace so that a failure prints it.
std::uint32_t testSeed();
// "seed N (replay with VARNULO_TEST_SEED=N)", for the test's SCOPED_TRACE.
std::string seedTrace(std::uint32_t seed);

} // namespace varnulo::test
