/*
 * Tests of OnboardingViewModel, which steps the onboarding pages forward, checks and requests
 * permissions, polls them on the integration step, starts and stops the Space demo through a
 * controller, and runs a completion handler. The fixture builds the model over shared test objects
 * whose fields each test sets before acting: gates to hold a call, answers to return, and counters
 * to read afterwards. Guards against overlap run through many tests: a second load, request or
 * completion while the first is pending does nothing, and a slow permission check or poll never
 * moves the page back. Static helpers for counting regular Spaces and wording capability limits
 * are tested directly.
 */
#include "Fakes/FakeSnapshotSource.h"
#include "Fakes/RecordingUrlOpener.h"
#include "Onboarding/OnboardingFakes.h"
#include "Onboarding/OnboardingViewModel.h"
#include "Support/Detach.h"
#include "Support/TaskHandle.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

using test::runTask;
using test::waitUntil;

// Each test gets a fresh model whose completion handler counts its calls and throws an Error
// carrying handlerFailure whenever one is set.
class OnboardingViewModelTests : public ::testing::Test {
protected:
    OnboardingViewModelTests()
    {
        viewModel = std::make_unique<OnboardingViewModel>(source, provider, requester, demo, [this]() -> QCoro::Task<> {
            ++handlerCalls;
            if (handlerFailure) {
                throw Error(*handlerFailure);
            }
            co_return;
        });
        viewModel->setUrlOpener(opener);
        // Short intervals keep the polling tests quick: a poll every 20 ms, a 30 ms pause before
        // advancing, and an offer to continue after 3 rounds.
        OnboardingViewModel::Timing timing;
        timing.pollInterval = std::chrono::milliseconds(20);
        timing.advanceDelay = std::chrono::milliseconds(30);
        timing.pollRoundsBeforeOfferingToContinue = 3;
        viewModel->setTiming(timing);
    }

    // By default the inventory reports one display with a single snapshot.
    std::shared_ptr<test::FakeSnapshotSource> source = std::make_shared<test::FakeSnapshotSource>(
        SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(1, 1)));
    std::shared_ptr<test::FakePermissionProvider> provider = std::make_shared<test::FakePermissionProvider>();
    std::shared_ptr<test::FakePermissionRequester> requester = std::make_shared<test::FakePermissionRequester>();
    std::shared_ptr<test::FakeDemoController> demo = std::make_shared<test::FakeDemoController>();
    std::shared_ptr<test::RecordingUrlOpener> opener = std::make_shared<test::RecordingUrlOpener>();
    std::unique_ptr<OnboardingViewModel> viewModel;
    int handlerCalls = 0;
    std::optional<QString> handlerFailure;
};

TEST_F(OnboardingViewModelTests, StartsOnTheVisionPageWithNothingChecked)
{
    EXPECT_EQ(viewModel->step(), OnboardingStep::vision);
    EXPECT_EQ(viewModel->permissionSummary().accessibility.message, u"Accessibility status has not been checked yet."_s);
    EXPECT_EQ(viewModel->permissionSummary().automationSystemEvents.message, u"Automation status has not been checked yet."_s);
    EXPECT_EQ(viewModel->permissionSummary().accessibility.state, PermissionStatusState::unknown);
    EXPECT_EQ(viewModel->detectedRegularSpaceCount(), 0);
    EXPECT_FALSE(viewModel->isSpaceDemoRunning());
}

struct CountCase {
    const char* name;
    std::optional<SpaceInventorySnapshot> snapshot;
    int expected;
    friend void PrintTo(const CountCase& value, std::ostream* out) { *out << value.name; }
};

class RegularSpaceCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(RegularSpaceCount, CountsOnlyRegularDesktops)
{
    EXPECT_EQ(OnboardingViewModel::regularSpaceCount(GetParam().snapshot), GetParam().expected);
}

// The snapshot holds only a fullscreen space; the count is still 1, so at least one regular
// desktop is always counted.
SpaceInventorySnapshot onlyFullscreen()
{
    SpaceInventorySnapshot snapshot;
    snapshot.spaces = {test::fullscreenSpace(u"D"_s, 1, u"f"_s, true)};
    return snapshot;
}

// No snapshot counts 0, only fullscreen counts 1, and singleDisplaySnapshot(3, 1) counts 3.
INSTANTIATE_TEST_SUITE_P(Cases, RegularSpaceCount,
                         ::testing::Values(CountCase{"noSnapshot", std::nullopt, 0},
                                           CountCase{"noRegularDesktopCountsOne", onlyFullscreen(), 1},
                                           CountCase{"three", test::singleDisplaySnapshot(3, 1), 3}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CapabilityCase {
    const char* name;
    SpaceInventoryCaptureResult result;
    std::optional<QString> expected;
    friend void PrintTo(const CapabilityCase& value, std::ostream* out) { *out << value.name; }
};

SpaceInventoryFailure failureSaying(const QString& message)
{
    SpaceInventoryFailure failure;
    failure.message = message;
    return failure;
}

SpaceInventorySnapshot withoutSeparateSpaces(SpaceInventorySnapshot snapshot)
{
    snapshot.screensHaveSeparateSpaces = false;
    return snapshot;
}

const QString separateSpacesText = u"Varnulo can open, but Space detection is limited because Displays have separate "_s
                                   u"Spaces is off. You can still review settings."_s;
const QString noCurrentText =
    u"Varnulo can open, but the current regular Space could not be detected yet. You can still review settings."_s;

class CapabilityMessage : public ::testing::TestWithParam<CapabilityCase> {};

TEST_P(CapabilityMessage, SaysWhatLimitsDetection)
{
    EXPECT_EQ(OnboardingViewModel::makeCapabilityMessage(GetParam().result), GetParam().expected);
}

// Precedence: success with a current Space gives no message; degraded gives the failure's own
// text; separate Spaces being off wins over a missing current Space; a failed capture gives fixed
// text followed by the failure message.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapabilityMessage,
    ::testing::Values(
        CapabilityCase{"successWithCurrentSpace", SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(2, 1)),
                       std::nullopt},
        CapabilityCase{"degradedFallsBackToTheFailure",
                       SpaceInventoryCaptureResult::degraded(test::singleDisplaySnapshot(2, 1), failureSaying(u"Partial."_s)),
                       u"Partial."_s},
        CapabilityCase{"separateSpacesOffWinsOverNoCurrentSpace",
                       SpaceInventoryCaptureResult::success(withoutSeparateSpaces(test::singleDisplaySnapshot(2, 0))),
                       separateSpacesText},
        CapabilityCase{"noCurrentRegularSpace", SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(2, 0)),
                       noCurrentText},
        CapabilityCase{"failure", SpaceInventoryCaptureResult::failure(failureSaying(u"No SkyLight."_s)),
                       QString(u"Varnulo can open, but Space detection is not available on this system yet. You can "_s
                               u"still review settings. No SkyLight."_s)}),
    [](const auto& info) { return std::string(info.param.name); });

// With refreshes held, a second load while the first awaits starts no second refresh. The single
// refresh is tagged appLaunch, and its result sets the count to 3 with no capability message.
TEST_F(OnboardingViewModelTests, LoadChecksPermissionsAndCountsSpacesOnceAtATime)
{
    source->holdRefreshes = true;
    detach(viewModel->loadOnboardingState());
    ASSERT_TRUE(waitUntil([&] { return source->pending.size() == 1; }));
    EXPECT_TRUE(viewModel->isLoading());
    detach(viewModel->loadOnboardingState());
    ASSERT_TRUE(test::drainEvents());
    EXPECT_EQ(source->pending.size(), 1u) << "a second load while the first awaits does nothing";
    EXPECT_EQ(source->pending.front()->reason, InventoryRefreshReason::appLaunch);
    source->release(0, SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(3, 2)));
    ASSERT_TRUE(waitUntil([&] { return !viewModel->isLoading(); }));
    EXPECT_EQ(viewModel->detectedRegularSpaceCount(), 3);
    EXPECT_EQ(viewModel->capabilityMessage(), std::nullopt);
    EXPECT_EQ(viewModel->permissionSummary(), test::grantedPermissions());
}

// Setting an equal summary emits nothing; a different one emits changed exactly once.
TEST_F(OnboardingViewModelTests, ChangedIsEmittedOnlyForRealChanges)
{
    int changes = 0;
    QObject::connect(viewModel.get(), &OnboardingViewModel::changed, [&] { ++changes; });
    viewModel->setPermissionSummary(viewModel->permissionSummary());
    EXPECT_EQ(changes, 0);
    viewModel->setPermissionSummary(test::grantedPermissions());
    EXPECT_EQ(changes, 1);
}

// advance ignores a step earlier than the current one, so thankYou stays.
TEST_F(OnboardingViewModelTests, TheFlowOnlyMovesForward)
{
    viewModel->advance(OnboardingStep::thankYou);
    viewModel->advance(OnboardingStep::spaceSetup);
    EXPECT_EQ(viewModel->step(), OnboardingStep::thankYou);
}

// The refresh is held on the integration step while the page moves on to thankYou; once the gate
// opens, the refresh's own advance must not pull the page back.
TEST_F(OnboardingViewModelTests, ASlowPermissionRefreshNeverMovesTheFlowBack)
{
    viewModel->advance(OnboardingStep::integration);
    provider->gate = std::make_shared<test::Gate>();
    bool done = false;
    detach([](OnboardingViewModel* model, bool* finished) -> QCoro::Task<> {
        co_await model->refreshPermissionsAndAdvance();
        *finished = true;
    }(viewModel.get(), &done));
    viewModel->advance(OnboardingStep::thankYou);
    provider->gate->open();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(viewModel->step(), OnboardingStep::thankYou);
}

// The requester is called every time, giving 1 accessibility and 2 automation requests in total. A
// privacy pane opens only when the permission is still not granted afterwards; missing and unknown
// both count as not granted.
TEST_F(OnboardingViewModelTests, ARequestThatLeavesThePermissionOpenOpensItsPrivacyPane)
{
    struct Case {
        OnboardingViewModel::Permission permission;
        PermissionSummary after;
        QStringList expectedUrls;
    };
    const std::vector<Case> cases = {
        {OnboardingViewModel::Permission::accessibility,
         test::permissions(PermissionStatusState::missing, PermissionStatusState::granted),
         {u"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"_s}},
        {OnboardingViewModel::Permission::automation,
         test::permissions(PermissionStatusState::granted, PermissionStatusState::unknown),
         {u"x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"_s}},
        {OnboardingViewModel::Permission::automation, test::grantedPermissions(), {}},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(varnulo::test::rowOf(cases, tested));
        opener->opened.clear();
        provider->current = tested.after;
        runTask(viewModel->runPermissionRequest(tested.permission));
        QStringList urls;
        for (const QUrl& url : opener->opened) {
            urls.append(url.toString());
        }
        EXPECT_EQ(urls, tested.expectedUrls);
        EXPECT_FALSE(viewModel->isRequestingAccessibility());
        EXPECT_FALSE(viewModel->isRequestingAutomation());
    }
    EXPECT_EQ(requester->accessibilityRequests, 1);
    EXPECT_EQ(requester->automationRequests, 2);
}

// When the opener refuses the address, the user sees an error message prefixed with the pane's
// name, and one warning is logged.
TEST_F(OnboardingViewModelTests, APrivacyPaneThatCannotBeOpenedIsExplainedAndLogged)
{
    QStringList warnings;
    viewModel->setWarningLogger([&](const QString& message) { warnings.append(message); });
    opener->handlerTakesAddresses = false;
    provider->current = test::permissions(PermissionStatusState::granted, PermissionStatusState::missing);
    runTask(viewModel->runPermissionRequest(OnboardingViewModel::Permission::automation));
    ASSERT_TRUE(viewModel->errorMessage().has_value());
    EXPECT_TRUE(viewModel->errorMessage()->startsWith(QStringLiteral("Automation settings could not be opened: ")))
        << viewModel->errorMessage()->toStdString();
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Automation settings could not be opened.")});
}

// While the first request is held, isRequestingAutomation is true and a second call never reaches
// the requester.
TEST_F(OnboardingViewModelTests, ARequestRunsOnceAtATime)
{
    requester->gate = std::make_shared<test::Gate>();
    detach(viewModel->requestAutomationPermission());
    EXPECT_TRUE(viewModel->isRequestingAutomation());
    detach(viewModel->requestAutomationPermission());
    EXPECT_EQ(requester->automationRequests, 1);
    requester->gate->open();
    ASSERT_TRUE(waitUntil([&] { return !viewModel->isRequestingAutomation(); }));
}

// Listed summaries are answered first and then current: two open answers, then granted, make 3
// calls. The step stays on integration until advanceDelay passes.
TEST_F(OnboardingViewModelTests, ThePollAdvancesOnlyAfterTheDelayOnceBothAreGranted)
{
    viewModel->advance(OnboardingStep::integration);
    const PermissionSummary open = test::permissions(PermissionStatusState::granted, PermissionStatusState::missing);
    provider->summaries = {open, open};
    provider->current = test::grantedPermissions();
    TaskHandle poll([&](std::stop_token token) { return viewModel->pollPermissionsOnIntegrationStep(token); });
    ASSERT_TRUE(waitUntil([&] { return viewModel->arePermissionsGranted(); }));
    EXPECT_EQ(viewModel->step(), OnboardingStep::integration) << "the move waits for the delay";
    ASSERT_TRUE(waitUntil([&] { return viewModel->step() == OnboardingStep::spaceSetup; }));
    EXPECT_EQ(provider->calls, 3);
    EXPECT_FALSE(viewModel->offersContinueWithoutPermissions());
}

// The poll sees granted permissions but is cancelled before the advance delay ends, so the step
// never moves.
TEST_F(OnboardingViewModelTests, ACancelledPollNeverAdvances)
{
    viewModel->advance(OnboardingStep::integration);
    auto poll = std::make_unique<TaskHandle>(
        [&](std::stop_token token) { return viewModel->pollPermissionsOnIntegrationStep(token); });
    ASSERT_TRUE(waitUntil([&] { return viewModel->arePermissionsGranted(); }));
    poll->cancel();
    ASSERT_TRUE(waitUntil([&] { return !poll->isRunning(); }));
    ASSERT_TRUE(test::drainEvents());
    EXPECT_EQ(viewModel->step(), OnboardingStep::integration);
}

// Automation staying unknown for the configured rounds makes the model offer to continue without
// it. Continuing moves to spaceSetup, and the poll stops once that page is left.
TEST_F(OnboardingViewModelTests, APermissionThatStaysOpenOffersToContinueWithoutIt)
{
    viewModel->advance(OnboardingStep::integration);
    provider->current = test::permissions(PermissionStatusState::granted, PermissionStatusState::unknown);
    TaskHandle poll([&](std::stop_token token) { return viewModel->pollPermissionsOnIntegrationStep(token); });
    ASSERT_TRUE(waitUntil([&] { return viewModel->offersContinueWithoutPermissions(); }));
    EXPECT_GE(provider->calls, 3);
    viewModel->continueWithoutPermissions();
    EXPECT_EQ(viewModel->step(), OnboardingStep::spaceSetup);
    ASSERT_TRUE(waitUntil([&] { return !poll.isRunning(); })) << "the poll ends once the page is left";
}

// A start answer of text is shown as the warning and leaves the demo off. std::nullopt starts it,
// and the controller receives the current permission summary.
TEST_F(OnboardingViewModelTests, StartingTheDemoTakesTheControllersAnswer)
{
    demo->startAnswer = u"Refused."_s;
    runTask(viewModel->startSpaceDemo());
    EXPECT_EQ(viewModel->spaceDemoWarningMessage(), u"Refused."_s);
    EXPECT_FALSE(viewModel->isSpaceDemoRunning());
    demo->startAnswer = std::nullopt;
    runTask(viewModel->startSpaceDemo());
    EXPECT_EQ(viewModel->spaceDemoWarningMessage(), std::nullopt);
    EXPECT_TRUE(viewModel->isSpaceDemoRunning());
    EXPECT_EQ(demo->startSummaries.last(), test::grantedPermissions());
}

// A stop arrives while the start is held at one of two points. Held during the permission check,
// the controller is never asked to start; held inside the controller's start, it was asked, but
// the demo still ends off.
TEST_F(OnboardingViewModelTests, AStopThatOvertakesAStartKeepsTheDemoOff)
{
    struct Case {
        const char* name;
        bool holdPermissions;
    };
    for (const Case& tested : {Case{"during the permission check", true}, Case{"during the demo start", false}}) {
        SCOPED_TRACE(tested.name);
        demo->startSummaries.clear();
        auto gate = std::make_shared<test::Gate>();
        if (tested.holdPermissions) {
            provider->gate = gate;
        } else {
            provider->gate.reset();
            demo->startGate = gate;
        }
        bool started = false;
        detach([](OnboardingViewModel* model, bool* done) -> QCoro::Task<> {
            co_await model->startSpaceDemo();
            *done = true;
        }(viewModel.get(), &started));
        ASSERT_TRUE(waitUntil([&] { return gate->hasWaiters(); }));
        runTask(viewModel->stopSpaceDemo());
        gate->open();
        ASSERT_TRUE(waitUntil([&] { return started; }));
        EXPECT_FALSE(viewModel->isSpaceDemoRunning());
        EXPECT_EQ(demo->startSummaries.isEmpty(), tested.holdPermissions)
            << "a page left before the check ends never starts the demo";
        demo->startGate.reset();
        provider->gate.reset();
    }
}

// A completed-onboarding check that returns true blocks the start before the controller is reached
// and shows the fixed warning.
TEST_F(OnboardingViewModelTests, NoDemoWhileOnboardingIsAlreadyCompleted)
{
    viewModel->setOnboardingAlreadyCompleted([] { return true; });
    runTask(viewModel->startSpaceDemo());
    EXPECT_TRUE(demo->startSummaries.isEmpty());
    EXPECT_EQ(viewModel->spaceDemoWarningMessage(), OnboardingViewModel::alreadyCompletedDemoWarning());
    EXPECT_FALSE(viewModel->isSpaceDemoRunning());
}

// The controller's restore failure text becomes the error message word for word, and
// clearErrorMessage removes it.
TEST_F(OnboardingViewModelTests, AFailedRestoreIsShownInTheAlert)
{
    demo->restoreFailure = u"Previous system settings could not be restored: Dark Mode could not be changed."_s;
    runTask(viewModel->stopSpaceDemo());
    EXPECT_EQ(viewModel->errorMessage(),
              u"Previous system settings could not be restored: Dark Mode could not be changed."_s);
    viewModel->clearErrorMessage();
    EXPECT_EQ(viewModel->errorMessage(), std::nullopt);
}

// The demo is stopped before the handler runs. A thrown Error becomes a prefixed message,
// completing ends, and the step stays on thankYou. A later success leaves the old message in
// place.
TEST_F(OnboardingViewModelTests, CompletionStopsTheDemoFirstAndShowsAFailure)
{
    viewModel->advance(OnboardingStep::thankYou);
    handlerFailure = u"The file could not be read."_s;
    runTask(viewModel->completeOnboarding());
    EXPECT_EQ(demo->stopCount, 1);
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(viewModel->errorMessage(), u"Onboarding could not be completed: The file could not be read."_s);
    EXPECT_FALSE(viewModel->isCompleting());
    EXPECT_EQ(viewModel->step(), OnboardingStep::thankYou);

    handlerFailure.reset();
    runTask(viewModel->completeOnboarding());
    EXPECT_EQ(handlerCalls, 2);
    EXPECT_EQ(viewModel->errorMessage(), u"Onboarding could not be completed: The file could not be read."_s)
        << "only the alert clears the message";
}

// The handler is replaced by one held on a gate; a second completeOnboarding while it waits is
// ignored, so the handler runs once.
TEST_F(OnboardingViewModelTests, CompletionPressedTwiceRunsTheHandlerOnce)
{
    demo->startGate = std::make_shared<test::Gate>();
    auto gate = std::make_shared<test::Gate>();
    viewModel = std::make_unique<OnboardingViewModel>(source, provider, requester, demo, [&, gate]() -> QCoro::Task<> {
        ++handlerCalls;
        co_await gate->wait();
    });
    detach(viewModel->completeOnboarding());
    ASSERT_TRUE(waitUntil([&] { return handlerCalls == 1; }));
    detach(viewModel->completeOnboarding());
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !viewModel->isCompleting(); }));
    EXPECT_EQ(handlerCalls, 1);
}

} // namespace
} // namespace varnulo
