/*
 * Checks ActivationPolicyCoordinator through a fake application that records each policy it is
 * asked to set. The expected call lists show the coordinator switching to regular when the first
 * request begins and back to accessory when the last one ends. They also show it skipping a call
 * for the policy it has already recorded.
 */
#include "App/ActivationPolicyCoordinator.h"

#include <gtest/gtest.h>

#include <vector>

namespace varnulo {
namespace {

class RecordingApplication final : public ActivationPolicyApplying {
public:
    bool setActivationPolicy(ActivationPolicy policy) override
    {
        calls.push_back(policy);
        return result;
    }
    std::vector<ActivationPolicy> calls;
    // Returned from every call; false stands for an application that refuses the policy.
    bool result = true;
};

using Request = ActivationPolicyCoordinator::Request;
constexpr auto regular = ActivationPolicy::regular;
constexpr auto accessory = ActivationPolicy::accessory;

TEST(ActivationPolicyCoordinatorTests, CreationDoesNotCallTheApplication)
{
    RecordingApplication application;
    ActivationPolicyCoordinator coordinator(application);
    EXPECT_TRUE(application.calls.empty());
    EXPECT_FALSE(coordinator.currentPolicy().has_value());
    EXPECT_TRUE(coordinator.activeRequests().empty());
}

TEST(ActivationPolicyCoordinatorTests, LaunchThenSettingsShownTwiceAndClosedOnceReturnsToAccessory)
{
    RecordingApplication application;
    ActivationPolicyCoordinator coordinator(application);
    coordinator.applyPolicy(accessory);
    coordinator.begin(Request::settingsWindow);
    coordinator.begin(Request::settingsWindow);
    coordinator.end(Request::settingsWindow);
    // The second begin of the same request adds no call, and one end undoes both, so a request
    // counts once however often it begins.
    EXPECT_EQ(application.calls, (std::vector{accessory, regular, accessory}));
    EXPECT_EQ(coordinator.currentPolicy(), accessory);
}

TEST(ActivationPolicyCoordinatorTests, BothWindowsKeepRegularUntilTheLastCloses)
{
    RecordingApplication application;
    ActivationPolicyCoordinator coordinator(application);
    coordinator.begin(Request::settingsWindow);
    coordinator.begin(Request::onboardingWindow);
    coordinator.end(Request::onboardingWindow);
    // Beginning onboarding while settings is active makes no call, since regular is already
    // recorded; ending it leaves settings active.
    EXPECT_EQ(application.calls, (std::vector{regular}));
    coordinator.end(Request::settingsWindow);
    EXPECT_EQ(application.calls, (std::vector{regular, accessory}));
    EXPECT_TRUE(coordinator.activeRequests().empty());
}

TEST(ActivationPolicyCoordinatorTests, EndWithoutBeginCallsOnlyWhenNoPolicyIsRecorded)
{
    RecordingApplication fresh;
    ActivationPolicyCoordinator freshCoordinator(fresh);
    freshCoordinator.end(Request::onboardingWindow);
    // With no policy recorded, end applies accessory even though nothing began; once accessory is
    // recorded, the same end makes no call.
    EXPECT_EQ(fresh.calls, (std::vector{accessory}));

    RecordingApplication launched;
    ActivationPolicyCoordinator launchedCoordinator(launched);
    launchedCoordinator.applyPolicy(accessory);
    launchedCoordinator.end(Request::settingsWindow);
    EXPECT_EQ(launched.calls, (std::vector{accessory}));
}

TEST(ActivationPolicyCoordinatorTests, RefusedPolicyIsRecordedAndNotRetried)
{
    RecordingApplication application;
    application.result = false;
    ActivationPolicyCoordinator coordinator(application);
    coordinator.applyPolicy(accessory);
    coordinator.applyPolicy(accessory);
    // The refused policy is still recorded, so asking for it again does not call the application.
    EXPECT_EQ(application.calls, (std::vector{accessory}));
    EXPECT_EQ(coordinator.currentPolicy(), accessory);
}

} // namespace
} // namespace varnulo
