/*
 * Tests for AsyncQueue. push() adds values, finish() ends the stream once the queued values are
 * consumed, and the coroutine next() yields each value in turn, or nullopt at the end or when a
 * stop is requested. A suspended consumer is resumed later by the event loop, never inside push().
 * runTask drives a task to completion, and timers fire while it runs.
 */
#include "Support/AsyncQueue.h"
#include "TestSupport.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace varnulo;
using varnulo::test::runTask;

TEST(AsyncQueue, AWaitingConsumerReceivesValuesInPushOrder)
{
    AsyncQueue<int> queue;
    std::vector<int> received;
    bool ended = false;
    // The loop ends when next() yields nullopt, which happens only after finish() or a stop.
    auto consumer = [&]() -> QCoro::Task<> {
        while (auto value = co_await queue.next()) {
            received.push_back(*value);
        }
        ended = true;
    };
    // The coroutine starts at once and suspends in its first next(), as the queue is empty.
    auto task = consumer(); // suspends: nothing queued yet
    EXPECT_TRUE(received.empty());
    queue.push(1);
    queue.push(2);
    EXPECT_TRUE(received.empty()); // never resumed inside the producer's call
    // The timer fires only once runTask spins the event loop; the push after finish() must be
    // dropped.
    QTimer::singleShot(5ms, [&] {
        queue.push(3);
        queue.finish();
        queue.push(4); // ignored after finish
    });
    runTask(std::move(task));
    EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(ended);
}

TEST(AsyncQueue, ValuesQueuedBeforeFinishAreStillDelivered)
{
    AsyncQueue<QString> queue;
    queue.push(QStringLiteral("a"));
    queue.push(QStringLiteral("b"));
    queue.finish();
    EXPECT_EQ(runTask(queue.next()), QStringLiteral("a"));
    EXPECT_EQ(runTask(queue.next()), QStringLiteral("b"));
    EXPECT_EQ(runTask(queue.next()), std::nullopt);
}

// The stop ends only this wait with nullopt. The queue is not finished and still delivers 7
// afterwards.
TEST(AsyncQueue, AStopRequestEndsAWaitingNext)
{
    AsyncQueue<int> queue;
    std::stop_source source;
    QTimer::singleShot(10ms, [&] { source.request_stop(); });
    EXPECT_EQ(runTask(queue.next(source.get_token())), std::nullopt);
    queue.push(7); // the queue stays usable for a later consumer
    EXPECT_EQ(runTask(queue.next()), 7);
}

TEST(AsyncQueue, ManyPushesBetweenTurnsKeepOrder)
{
    AsyncQueue<int> queue;
    std::vector<int> received;
    auto consumer = [&]() -> QCoro::Task<> {
        while (auto value = co_await queue.next()) {
            received.push_back(*value);
        }
    };
    auto task = consumer();
    // Calling processEvents every 100 pushes lets the consumer drain part of the queue mid-stream,
    // so ordering is checked across pushes interleaved with resumptions.
    for (int i = 0; i < 1000; ++i) {
        queue.push(i);
        if (i % 100 == 0) {
            QCoreApplication::processEvents();
        }
    }
    queue.finish();
    runTask(std::move(task));
    ASSERT_EQ(received.size(), 1000u);
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
}
