/*
 * Tests for sleepFor, a coroutine sleep that ends with completed once its duration passes, or with
 * cancelled once its stop token is stopped. Each test drives the task to its end through runTask
 * and checks the outcome. Where it matters, a test also checks the elapsed time, the thread the
 * sleep resumes on, or that a stop after completion leaves the event loop able to drain.
 */
#include "Support/CancellableSleep.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>
#include <QThread>

using namespace std::chrono_literals;
using varnulo::SleepOutcome;
using varnulo::sleepFor;
using varnulo::test::runTask;

TEST(CancellableSleep, CompletesAfterTheDuration)
{
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(runTask(sleepFor(60ms, {})), SleepOutcome::completed);
    // The bound allows 5 ms of slack below the 60 ms asked for.
    EXPECT_GE(elapsed.elapsed(), 55);
}

TEST(CancellableSleep, StopRequestedBeforeTheSleepReturnsCancelledWithoutWaiting)
{
    std::stop_source source;
    // Stopping before the call checks that a token that is already stopped is seen at once,
    // without waiting out the minute.
    source.request_stop();
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(runTask(sleepFor(60s, source.get_token())), SleepOutcome::cancelled);
    EXPECT_LT(elapsed.elapsed(), 30000); // far below the requested minute
}

TEST(CancellableSleep, StopRequestedDuringTheSleepEndsItEarly)
{
    std::stop_source source;
    // The stop comes from a main-thread timer 30 ms in, so runTask has to keep the event loop
    // turning while the sleep waits.
    QTimer::singleShot(30ms, [&] { source.request_stop(); });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(runTask(sleepFor(60s, source.get_token())), SleepOutcome::cancelled);
    EXPECT_LT(elapsed.elapsed(), 30000); // far below the requested minute
}

TEST(CancellableSleep, StopRequestedFromAnotherThreadResumesOnTheMainThread)
{
    std::stop_source source;
    QThread* resumedOn = nullptr;
    // request_stop runs on this thread, so any stop callback runs here too; the check at the end
    // shows the coroutine still resumes on the main thread.
    std::thread stopper([&] {
        std::this_thread::sleep_for(30ms);
        source.request_stop();
    });
    auto task = [&]() -> QCoro::Task<SleepOutcome> {
        const auto outcome = co_await sleepFor(10s, source.get_token());
        resumedOn = QThread::currentThread();
        co_return outcome;
    };
    EXPECT_EQ(runTask(task()), SleepOutcome::cancelled);
    // Joined before the final check, so the stopper, which refers to source by reference, has
    // finished before source goes out of scope.
    stopper.join();
    EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
}

TEST(CancellableSleep, StopAfterCompletionChangesNothing)
{
    std::stop_source source;
    EXPECT_EQ(runTask(sleepFor(1ms, source.get_token())), SleepOutcome::completed);
    source.request_stop();
    // A late stop callback must not touch the finished sleep (the sanitizers watch the drain).
    ASSERT_TRUE(varnulo::test::drainEvents());
}

TEST(CancellableSleep, NonPositiveAndHugeDurationsAreClamped)
{
    // A negative duration completes rather than failing. A hundred years in milliseconds is more
    // than an int can hold, so the 10 ms stop shows that the clamped sleep was armed and can still
    // be cancelled.
    EXPECT_EQ(runTask(sleepFor(-5s, {})), SleepOutcome::completed);
    std::stop_source source;
    QTimer::singleShot(10ms, [&] { source.request_stop(); });
    EXPECT_EQ(runTask(sleepFor(std::chrono::hours(24 * 365 * 100), source.get_token())), SleepOutcome::cancelled);
}
