#include "Support/CancellableSleep.h"
#include "Support/TaskHandle.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace varnulo;
using varnulo::test::runTask;
using varnulo::test::waitUntil;

TEST(TaskHandle, RunsTheBodyEagerlyAndReportsWhenItFinishes)
{
    std::vector<std::string> steps;
    TaskHandle handle([&](std::stop_token token) -> QCoro::Task<> {
        steps.push_back("started");
        co_await sleepFor(10ms, token);
        steps.push_back("finished");
    });
    EXPECT_EQ(steps, std::vector<std::string>{"started"});
    EXPECT_TRUE(handle.isRunning());
    runTask(handle.finished());
    EXPECT_FALSE(handle.isRunning());
    EXPECT_EQ(steps.back(), "finished");
}

TEST(TaskHandle, CancelReachesTheBodyThroughItsToken)
{
    std::optional<SleepOutcome> outcome;
    TaskHandle handle([&](std::stop_token token) -> QCoro::Task<> {
        outcome = co_await sleepFor(10s, token);
    });
    handle.cancel();
    EXPECT_TRUE(handle.isCancelled());
    ASSERT_TRUE(waitUntil([&] { return !handle.isRunning(); }));
    EXPECT_EQ(outcome, SleepOutcome::cancelled);
}

TEST(TaskHandle, ReplacingAHandleCancelsTheOlderTaskButLetsTheNewerRun)
{
    std::vector<std::pair<int, SleepOutcome>> outcomes;
    auto body = [&](int number) {
        return [&outcomes, number](std::stop_token token) -> QCoro::Task<> {
            const auto outcome = co_await sleepFor(50ms, token);
            outcomes.emplace_back(number, outcome);
        };
    };
    TaskHandle handle(body(1));
    handle = TaskHandle(body(2));
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes[0], std::make_pair(1, SleepOutcome::cancelled));
    EXPECT_EQ(outcomes[1], std::make_pair(2, SleepOutcome::completed));
}

TEST(TaskHandle, DestroyingTheHandleRequestsStopAndTheCoroutineStillEndsCleanly)
{
    auto ended = std::make_shared<std::optional<SleepOutcome>>();
    {
        TaskHandle handle([ended](std::stop_token token) -> QCoro::Task<> {
            *ended = co_await sleepFor(10s, token);
        });
    }
    ASSERT_TRUE(waitUntil([&] { return ended->has_value(); }));
    EXPECT_EQ(**ended, SleepOutcome::cancelled);
}

TEST(TaskHandle, AnEmptyHandleIsFinished)
{
    TaskHandle handle;
    EXPECT_FALSE(handle.isRunning());
    runTask(handle.finished());
}

TEST(TaskHandle, AnErrorThrownByTheBodyEndsTheTaskWithoutEscaping)
{
    TaskHandle handle([](std::stop_token token) -> QCoro::Task<> {
        co_await sleepFor(1ms, token);
        throw std::runtime_error("boom");
    });
    runTask(handle.finished());
    EXPECT_FALSE(handle.isRunning());
}

TEST(TestSupport, RunTaskRethrowsWhatTheTaskThrew)
{
    auto failing = []() -> QCoro::Task<int> {
        co_await sleepFor(1ms, {});
        throw std::runtime_error("expected");
    };
    EXPECT_THROW(runTask(failing()), std::runtime_error);
}
