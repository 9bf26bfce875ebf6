/*
 * Tests SerialWorker, which runs jobs one at a time on a thread of its own. run hands in a job and
 * gives an awaitable for its value or exception; post hands one in without waiting; runIfIdle runs
 * one on the caller when nothing is queued or running. runTask drives each coroutine to its end
 * and gives its value or rethrows its exception. The tests check which threads jobs run and resume
 * on, call order, that the main event loop turns while a job blocks, and that destruction finishes
 * every job handed in.
 */
#include "Support/SerialWorker.h"
#include "TestSupport.h"

#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace varnulo {
namespace {

using test::runTask;

// Records the thread the job ran on and the thread the coroutine resumed on, so the test can
// compare both with its own.
QCoro::Task<int> awaitValue(SerialWorker& worker, std::thread::id* ranOn, std::thread::id* resumedOn)
{
    auto job = [ranOn] {
        *ranOn = std::this_thread::get_id();
        return 42;
    };
    const int value = co_await worker.run(std::move(job));
    *resumedOn = std::this_thread::get_id();
    co_return value;
}

QCoro::Task<> awaitFailure(SerialWorker& worker)
{
    auto job = []() -> void { throw std::runtime_error("disk gone"); };
    // The exception thrown on the worker's thread comes out of this co_await.
    co_await worker.run(std::move(job));
}

TEST(SerialWorkerTest, RunsOnItsThreadAndResumesOnTheMainThreadWithTheValueOrTheError)
{
    SerialWorker worker;
    std::thread::id ranOn;
    std::thread::id resumedOn;
    EXPECT_EQ(runTask(awaitValue(worker, &ranOn, &resumedOn)), 42);
    // The job ran off the test thread, but the coroutine carried on back on it.
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(resumedOn, std::this_thread::get_id());

    EXPECT_THROW(runTask(awaitFailure(worker)), std::runtime_error);
    // A failed job does not stop the worker.
    EXPECT_EQ(runTask(awaitValue(worker, &ranOn, &resumedOn)), 42);
}

QCoro::Task<> appendAfter(SerialWorker& worker, std::vector<int>& order, int value, std::chrono::milliseconds delay)
{
    // `order` is touched from the worker's thread; the jobs reach it one after another, and the
    // test reads it only after every task has been run.
    auto job = [&order, value, delay] {
        std::this_thread::sleep_for(delay);
        order.push_back(value);
    };
    co_await worker.run(std::move(job));
}

TEST(SerialWorkerTest, JobsRunOneAtATimeInCallOrder)
{
    SerialWorker worker;
    std::vector<int> order;
    std::vector<QCoro::Task<>> tasks;
    // Earlier jobs take longer: only a serial queue keeps the order.
    for (int i = 0; i < 5; ++i) {
        // The delays are 50, 40, 30, 20 and 10 ms for jobs 0 to 4, so if the jobs ran side by
        // side, job 4 would finish first.
        tasks.push_back(appendAfter(worker, order, i, std::chrono::milliseconds(10 * (5 - i))));
    }
    for (QCoro::Task<>& task : tasks) {
        runTask(std::move(task));
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(SerialWorkerTest, EventLoopTurnsWhileAJobBlocks)
{
    SerialWorker worker;
    std::atomic<bool> released{false};
    // Only the main thread's timer releases the job.
    QTimer::singleShot(20, [&] { released = true; });
    auto job = [&released] {
        // The ten-second guard ends the job even if the timer never fires. A stalled event loop
        // then fails the test with false instead of hanging it.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!released && std::chrono::steady_clock::now() < guard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return released.load();
    };
    auto awaitJob = [&]() -> QCoro::Task<bool> { co_return co_await worker.run(job); };
    EXPECT_TRUE(runTask(awaitJob()));
}

TEST(SerialWorkerTest, RunIfIdleRunsOnTheCallerOnlyWhileNoJobIsQueuedOrRunning)
{
    SerialWorker worker;
    const auto caller = std::this_thread::get_id();
    auto whereItRan = [] { return std::this_thread::get_id(); };
    // An idle worker runs the callable at once on the calling thread and wraps its result.
    EXPECT_EQ(worker.runIfIdle(whereItRan), std::optional<std::thread::id>(caller));

    std::atomic<bool> started{false};
    std::atomic<bool> released{false};
    // The job flags that it has started, then blocks until `released` is set or ten seconds pass,
    // so the worker stays busy through both checks below.
    worker.post([&] {
        started = true;
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!released && std::chrono::steady_clock::now() < guard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Queued (perhaps not yet taken by the worker) and then running: not idle either way.
    EXPECT_FALSE(worker.runIfIdle(whereItRan).has_value());
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits for the job to start, so the next check sees it running and not only queued.
    while (!started && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(started);
    EXPECT_FALSE(worker.runIfIdle(whereItRan).has_value());
    // Releases the blocked job; the awaited job below is queued behind it.
    released = true;

    // An awaited job counts as done by the time its caller resumes.
    auto job = [] { return 1; };
    auto awaitThenCheck = [&]() -> QCoro::Task<bool> {
        co_await worker.run(job);
        co_return worker.runIfIdle(whereItRan).has_value();
    };
    EXPECT_TRUE(runTask(awaitThenCheck()));
}

TEST(SerialWorkerTest, DestructionRunsEveryJobAlreadyHandedIn)
{
    std::vector<int> done;
    {
        SerialWorker worker;
        for (int i = 0; i < 3; ++i) {
            worker.post([&done, i] {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                done.push_back(i);
            });
        }
    }
    // The worker's destructor returned only after all three jobs had run, in order.
    EXPECT_EQ(done, (std::vector<int>{0, 1, 2}));
}

} // namespace
} // namespace varnulo
