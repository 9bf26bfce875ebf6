/*
 * Tests for postToNextTurn and nextTurn, which defer work to a later turn of the main event loop,
 * and for the helpers waitUntil and drainEvents, which run the loop until a condition holds or no
 * posted work remains. The tests check queue order, the dropping of work whose context object was
 * deleted, delivery to the main thread from other threads, and that draining also runs timers.
 * They also check that draining is not stalled by a repeating timer and reports a loop that keeps
 * posting.
 */
#include "Support/EventLoopPost.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <thread>
#include <QThread>
#include <QTimer>

using namespace std::chrono_literals;
using namespace varnulo;

TEST(EventLoopPost, PostedWorkRunsLaterAndInPostedOrder)
{
    std::vector<int> order;
    postToNextTurn([&] { order.push_back(1); });
    postToNextTurn([&] { order.push_back(2); });
    // This push runs synchronously, so 0 lands first, which shows that posting never runs the work
    // inline.
    order.push_back(0);
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(EventLoopPost, WorkForADestroyedContextIsDropped)
{
    bool ran = false;
    auto* context = new QObject;
    postToNextTurn(context, [&] { ran = true; });
    // Nothing turns the loop between the post and the delete, so the work is still queued when its
    // context goes away.
    delete context;
    // Work posted later runs later: once it has run, the dropped work would have run too.
    bool markerRan = false;
    postToNextTurn([&] { markerRan = true; });
    ASSERT_TRUE(test::waitUntil([&] { return markerRan; }));
    EXPECT_FALSE(ran);
}

TEST(EventLoopPost, PostingFromAnotherThreadRunsOnTheMainThread)
{
    QThread* ranOn = nullptr;
    std::thread poster([&] { postToNextTurn([&] { ranOn = QThread::currentThread(); }); });
    // Joining first means the post has surely happened, so waitUntil only has to turn the loop.
    poster.join();
    ASSERT_TRUE(test::waitUntil([&] { return ranOn != nullptr; }));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST(EventLoopPost, DrainingRunsPostedWorkAndWhatItPostsInTurn)
{
    std::vector<int> order;
    QTimer zero;
    zero.setSingleShot(true);
    zero.setInterval(0);
    QObject::connect(&zero, &QTimer::timeout, [&] {
        order.push_back(3);
        postToNextTurn([&] { order.push_back(4); });
    });
    postToNextTurn([&] {
        order.push_back(1);
        postToNextTurn([&] {
            order.push_back(2);
            // Starting a zero-interval timer from posted work checks that draining also runs
            // timers that come due and the work they post, in the order 1, 2, 3, 4.
            zero.start();
        });
    });
    ASSERT_TRUE(test::drainEvents());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(EventLoopPost, DrainingIsNotHeldUpByARepeatingTimer)
{
    // Like a shown window's animation: it ticks for ever but is no posted work.
    QTimer ticking;
    int ticks = 0;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    // A 1 ms repeating timer never goes idle, so drainEvents must judge quiet by posted work alone
    // to return true.
    ticking.start(1);
    bool posted = false;
    postToNextTurn([&] { posted = true; });
    ASSERT_TRUE(test::drainEvents());
    EXPECT_TRUE(posted);
}

TEST(EventLoopPost, DrainingReportsALoopThatNeverGoesQuiet)
{
    bool stop = false;
    // While stop is false, again reposts itself on every turn, so there is always posted work
    // waiting.
    std::function<void()> again = [&] {
        if (!stop) {
            postToNextTurn(again);
        }
    };
    postToNextTurn(again);
    // Given a 50 ms limit, the drain gives up and reports false; once stop is set, the next run of
    // again posts nothing and a default drain succeeds.
    EXPECT_FALSE(test::drainEvents(50ms));
    stop = true;
    ASSERT_TRUE(test::drainEvents());
}

TEST(EventLoopPost, NextTurnResumesAfterWorkPostedBeforeIt)
{
    std::vector<std::string> order;
    auto task = [&]() -> QCoro::Task<> {
        postToNextTurn([&] { order.push_back("posted"); });
        // The work posted before nextTurn runs first, so nextTurn resumes in queue order behind
        // earlier posts.
        co_await nextTurn();
        order.push_back("resumed");
    };
    test::runTask(task());
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "resumed"}));
}
