/*
 * Checks the four-step onboarding window in two ways: pure functions such as body texts, hand-over
 * steps and chip states are called directly, and an offscreen window is driven by key presses,
 * button clicks and calls on its view model. Each window test builds new fakes for the snapshot
 * source, the permission provider and requester, and the demo controller. It hands them to an
 * OnboardingViewModel, whose completion coroutine counts its calls and can throw, and wraps that
 * view model in an OnboardingWindowController whose show and close hooks are counted. Most tests
 * first advance or feed the view model and then use waitUntil or drainEvents before they check
 * widgets, because loading, polling and the demo run asynchronously. The frame and animation
 * fixtures derive from the window fixture: one compares incremental frames and repaint regions
 * with full redraws, and the other lets the swing run to check pause and resume.
 */
#include "Fakes/FakeSnapshotSource.h"
#include "Onboarding/DesktopPreviewCard.h"
#include "Onboarding/OnboardingButton.h"
#include "Onboarding/OnboardingIllustration.h"
#include "Onboarding/OnboardingFakes.h"
#include "Onboarding/OnboardingIntegrationPage.h"
#include "Onboarding/OnboardingNotice.h"
#include "Onboarding/OnboardingPageHeader.h"
#include "Onboarding/OnboardingPermissionCard.h"
#include "Onboarding/OnboardingReadyPage.h"
#include "Onboarding/OnboardingSpaceDemoController.h"
#include "Onboarding/OnboardingRootView.h"
#include "Onboarding/OnboardingSpaceSetupPage.h"
#include "Onboarding/OnboardingStepChips.h"
#include "Onboarding/OnboardingViewModel.h"
#include "Onboarding/OnboardingVisionPage.h"
#include "Onboarding/OnboardingWindowController.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPaintEvent>
#include <QScreen>
#include <QWindow>
#include <QLabel>
#include <QScrollArea>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

using test::waitUntil;

// --- Texts and chip states ---

struct BodyCase {
    // Number of Spaces passed to spaceSetupBodyText; the row with 1 checks the singular word
    // "Space".
    int count;
    // When true, the expected sentence offers a starting point instead of inviting the user to
    // switch Spaces.
    bool refused;
    // Plain UTF-8 literal, turned into a QString with fromUtf8 only at comparison time, so rows
    // can be written as ordinary C strings.
    const char* expected;
    // Lets GoogleTest name a failing row as, for example, "0 Spaces, demo refused" instead of
    // printing the struct's raw bytes.
    friend void PrintTo(const BodyCase& value, std::ostream* out)
    {
        *out << value.count << " Spaces" << (value.refused ? ", demo refused" : "");
    }
};

// Carries no state of its own: the only thing under test is the static text function.
class SpaceSetupBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(SpaceSetupBody, CountsWithTheRightWordAndSuffix)
{
    EXPECT_EQ(OnboardingSpaceSetupPage::spaceSetupBodyText(GetParam().count, GetParam().refused),
              QString::fromUtf8(GetParam().expected));
}

// Three rows cover the plural, the singular and the refused wording; the refused row also shows
// that a count of 0 still takes the plural "Spaces".
INSTANTIATE_TEST_SUITE_P(
    Cases, SpaceSetupBody,
    ::testing::Values(
        BodyCase{3, false,
                 "Varnulo detected 3 Spaces. Switch Spaces now to feel these sample profiles, then fine-tune every "
                 "Space from settings."},
        BodyCase{1, false,
                 "Varnulo detected 1 Space. Switch Spaces now to feel these sample profiles, then fine-tune every "
                 "Space from settings."},
        BodyCase{0, true, "Varnulo detected 0 Spaces. Choose a starting point now, then fine-tune every Space from settings."}));

// A card handed over to another in the same place: at any phase only one of them is drawn.
TEST(DesktopPreviewCardHandOver, NeverShowsBothCardsAtOnce)
{
    using Step = DesktopPreviewCard::HandOverStep;
    // Each row pairs a phase with the step that handOverStep must return; the rows at -0.2 and 1.3
    // expect the same steps as 0.0 and 1.0, so phases outside the range are held at its ends.
    const struct {
        double phase;
        Step step;
    } table[] = {{-0.2, {false, 1.0}}, {0.0, {false, 1.0}}, {0.25, {false, 0.5}}, {0.5, {true, 0.0}},
                 {0.75, {true, 0.5}},  {1.0, {true, 1.0}},  {1.3, {true, 1.0}}};
    // Between the ends, the second member falls from 1.0 to 0.0 at phase 0.5, where the flag turns
    // true, then climbs back to 1.0, so 0.25 and 0.75 both expect 0.5.
    for (const auto& row : table) {
        // Puts the phase into any failure message, since every row shares one EXPECT.
        SCOPED_TRACE(row.phase);
        EXPECT_EQ(DesktopPreviewCard::handOverStep(row.phase), row.step);
    }
}

TEST(StepChips, MarkTheStepsBeforeTheCurrentOneCompleted)
{
    using S = OnboardingStep;
    using C = OnboardingStepChips::ChipState;
    // Each row lists the expected chip for each step in allOnboardingSteps order; in the
    // spaceSetup row, the two steps before the current one are completed and the one after it is
    // upcoming.
    const std::vector<std::pair<S, std::array<C, 4>>> table = {
        {S::vision, {C::current, C::upcoming, C::upcoming, C::upcoming}},
        {S::spaceSetup, {C::completed, C::completed, C::current, C::upcoming}},
        {S::thankYou, {C::completed, C::completed, C::completed, C::current}},
    };
    for (const auto& [current, expected] : table) {
        SCOPED_TRACE(static_cast<int>(current));
        // Pairs chips with steps by position, so the table relies on allOnboardingSteps having
        // four entries in display order; at() throws instead of reading past the array if there
        // are more.
        for (size_t i = 0; i < allOnboardingSteps.size(); ++i) {
            EXPECT_EQ(OnboardingStepChips::chipState(allOnboardingSteps.at(i), current), expected.at(i));
        }
    }
    // Chip titles differ from the enumerator names: spaceSetup shows "Spaces" and thankYou shows
    // "Ready".
    EXPECT_EQ(OnboardingStepChips::title(S::spaceSetup), u"Spaces"_s);
    EXPECT_EQ(OnboardingStepChips::title(S::thankYou), u"Ready"_s);
}

// --- The window offscreen ---

class OnboardingWindowTests : public ::testing::Test {
protected:
    // Objects are built here rather than in member initialisers, so a derived fixture's
    // constructor can clear freezeOnSetUp before SetUp reads it.
    void SetUp() override
    {
        // The completion coroutine reads failure only when it runs, so a test can set failure
        // after SetUp and before it clicks the ready page's button.
        viewModel = std::make_unique<OnboardingViewModel>(source, provider, requester, demo,
                                                          [this]() -> QCoro::Task<> {
                                                              ++completions;
                                                              if (failure) {
                                                                  // The thrown Error is what
                                                                  // AFailedCompletionShowsTheAlertAndDismissingClearsIt
                                                                  // expects to come back as the alert text.
                                                                  throw Error(*failure);
                                                              }
                                                              co_return;
                                                          });
        window = std::make_unique<OnboardingWindowController>(viewModel.get());
        // Counting every show and close lets tests check that reopening fires the hook again.
        window->didShow = [this] { ++shows; };
        window->didClose = [this] { ++closes; };
        if (freezeOnSetUp) {
            // Holding the illustrations at phase 0.0 keeps the pixels steady for paint checks and
            // screenshots; OnboardingAnimationTests skips this.
            window->rootView()->freezeAnimation(0.0);
        }
    }

    void TearDown() override
    {
        // Matches the order in which the members would be destroyed anyway: the controller, which
        // was handed the raw view-model pointer, goes before the view model it uses.
        window.reset();
        viewModel.reset();
    }

    void showWindow()
    {
        // Because this ASSERT sits in a helper, a failure returns only from showWindow, and the
        // calling test keeps running.
        window->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
    }

    OnboardingRootView& root() { return *window->rootView(); }

    // The default answer is a one-display snapshot; tests that need another Space count push onto
    // immediateResults before they show the window.
    std::shared_ptr<test::FakeSnapshotSource> source = std::make_shared<test::FakeSnapshotSource>(
        SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(1, 1)));
    std::shared_ptr<test::FakePermissionProvider> provider = std::make_shared<test::FakePermissionProvider>();
    std::shared_ptr<test::FakePermissionRequester> requester = std::make_shared<test::FakePermissionRequester>();
    std::shared_ptr<test::FakeDemoController> demo = std::make_shared<test::FakeDemoController>();
    std::unique_ptr<OnboardingViewModel> viewModel;
    std::unique_ptr<OnboardingWindowController> window;
    // Only OnboardingAnimationTests clears this, in its constructor, which runs before SetUp.
    bool freezeOnSetUp = true;
    // Empty means completion succeeds; a message makes the completion coroutine throw Error with
    // that message.
    std::optional<QString> failure;
    // Incremented on every completion attempt, including failing ones.
    int completions = 0;
    int shows = 0;
    int closes = 0;
};

// Equal minimum and maximum sizes of 860 by 700 make the window fixed; the test then moves it and
// checks that a second show keeps the moved position, so centring happens only once.
TEST_F(OnboardingWindowTests, IsAFixedWindowThatCentresOnlyOnce)
{
    EXPECT_EQ(window->windowTitle(), u"Welcome to Varnulo"_s);
    EXPECT_EQ(window->window()->minimumSize(), QSize(860, 700));
    EXPECT_EQ(window->window()->maximumSize(), QSize(860, 700));
    showWindow();
    EXPECT_TRUE(window->hasCenteredWindow());
    // The offset of 40 by 30 is arbitrary; it only has to differ from the centred position.
    window->window()->move(window->window()->pos() + QPoint(40, 30));
    const QPoint moved = window->window()->pos();
    window->close();
    // close fires didClose once and hides the window, and the controller is reused by the next
    // showWindow.
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(window->isVisible());
    window->showWindow();
    EXPECT_EQ(window->window()->pos(), moved);
    // Counts the first show and the reopening, one didShow each.
    EXPECT_EQ(shows, 2);
}

TEST_F(OnboardingWindowTests, ShowingLoadsTheStateAndReturnMovesOnFromTheVisionPage)
{
    // The first capture answers with three Spaces, so the wait below proves that showing the
    // window triggered loading.
    source->immediateResults.push_back(SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(3, 1)));
    showWindow();
    ASSERT_TRUE(waitUntil([&] { return viewModel->detectedRegularSpaceCount() == 3; }));
    EXPECT_EQ(root().currentPage(), static_cast<QWidget*>(root().visionPage()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    // Return goes to the focus widget when there is one, as a user's key press would; otherwise it
    // goes to the window.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window->window(), Qt::Key_Return);
    EXPECT_EQ(viewModel->step(), OnboardingStep::integration);
    EXPECT_EQ(root().currentPage(), static_cast<QWidget*>(root().integrationPage()));
    // The chips' accessible name reports the position, "Step 2 of 4", and the title of the current
    // step.
    EXPECT_EQ(root().chips()->accessibleName(), u"Step 2 of 4: Integration"_s);
}

TEST_F(OnboardingWindowTests, EveryButtonHasAnAccessibleNameAndTabReachesThoseShown)
{
    showWindow();
    // advance jumps straight to each step, so every page is inspected without meeting its
    // conditions for moving on.
    for (const OnboardingStep step : allOnboardingSteps) {
        SCOPED_TRACE(static_cast<int>(step));
        viewModel->advance(step);
        QWidget* page = root().currentPage();
        QList<QAbstractButton*> visibleButtons;
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
            // Hidden buttons must have a name too, since they can be shown later without another
            // check.
            EXPECT_FALSE(button->accessibleName().isEmpty()) << "a button without a name on step " << int(step);
            // isVisibleTo the window, rather than isVisible, judges visibility against the page
            // itself and ignores whether the top window is mapped.
            if (button->isVisibleTo(window->window())) {
                visibleButtons.append(button);
            }
        }
        // Without a visible button the Tab walk below would have no place to start.
        ASSERT_FALSE(visibleButtons.isEmpty());
        QSet<QWidget*> reached;
        QWidget* start = visibleButtons.first();
        start->setFocus(Qt::TabFocusReason);
        // Forty presses bound the walk; a page with more focus stops than that would fail even
        // with a correct tab order. The focus widget is recorded before each press, so the
        // starting button counts as reached.
        for (int i = 0; i < 40; ++i) {
            reached.insert(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window->window(), Qt::Key_Tab);
        }
        for (QAbstractButton* button : visibleButtons) {
            EXPECT_TRUE(reached.contains(button)) << button->accessibleName().toStdString() << " is not reached by Tab";
        }
    }
}

TEST_F(OnboardingWindowTests, PermissionCardsFollowTheSummaryInPlace)
{
    showWindow();
    viewModel->advance(OnboardingStep::integration);
    OnboardingIntegrationPage* page = root().integrationPage();
    // The card and button pointers are taken once; the cases then check that the same widgets
    // update in place instead of being rebuilt.
    OnboardingPermissionCard* automationCard = page->automationCard();
    const OnboardingButton* primary = page->primaryButton();

    struct Case {
        PermissionSummary summary;
        QString accessibilityBadge;
        QString automationBadge;
        double automationOpacity;
        QString primaryTitle;
        bool primaryEnabled;
    };
    using S = PermissionStatusState;
    // In these rows the automation card is dimmed to 0.52 whenever accessibility is not granted,
    // and the primary button reads "Continue" and is enabled only when both permissions are
    // granted.
    const std::vector<Case> cases = {
        {test::permissions(S::unknown, S::unknown), u"Checking"_s, u"Checking"_s, 0.52, u"Complete Permissions"_s, false},
        {test::permissions(S::granted, S::missing), u"Enabled"_s, u"Required"_s, 1.0, u"Complete Permissions"_s, false},
        {test::permissions(S::missing, S::granted), u"Required"_s, u"Enabled"_s, 0.52, u"Complete Permissions"_s, false},
        {test::permissions(S::granted, S::granted), u"Enabled"_s, u"Enabled"_s, 1.0, u"Continue"_s, true},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(varnulo::test::rowOf(cases, tested));
        // Each summary is set directly on the view model, with no provider poll involved.
        viewModel->setPermissionSummary(tested.summary);
        EXPECT_EQ(page->accessibilityCard()->badgeText(), tested.accessibilityBadge);
        EXPECT_EQ(automationCard->badgeText(), tested.automationBadge);
        EXPECT_DOUBLE_EQ(automationCard->cardOpacity(), tested.automationOpacity);
        EXPECT_EQ(primary->accessibleName(), tested.primaryTitle);
        EXPECT_EQ(primary->isEnabled(), tested.primaryEnabled);
        // The request button is shown exactly when the automation badge is not "Enabled", so its
        // expected visibility comes from the badge instead of a separate column.
        EXPECT_EQ(automationCard->requestButton()->isVisibleTo(window->window()), tested.automationBadge != u"Enabled"_s);
    }
}

TEST_F(OnboardingWindowTests, ThePollRunsOnlyWhileTheIntegrationPageIsShown)
{
    OnboardingViewModel::Timing timing;
    // Ten-millisecond poll and advance intervals keep the waits below short.
    timing.pollInterval = std::chrono::milliseconds(10);
    timing.advanceDelay = std::chrono::milliseconds(10);
    viewModel->setTiming(timing);
    // Automation is missing, so the page cannot move on until the provider is changed below.
    provider->current = test::permissions(PermissionStatusState::granted, PermissionStatusState::missing);
    showWindow();
    // On the vision page nothing polls, even though the window is shown.
    EXPECT_FALSE(root().integrationPage()->isPolling());
    viewModel->advance(OnboardingStep::integration);
    EXPECT_TRUE(root().integrationPage()->isPolling());
    // Granting both permissions lets the view model move on to spaceSetup by itself, after the
    // advance delay.
    provider->current = test::grantedPermissions();
    ASSERT_TRUE(waitUntil([&] { return viewModel->step() == OnboardingStep::spaceSetup; }));
    EXPECT_FALSE(root().integrationPage()->isPolling());
    // Entering spaceSetup through the poll starts the demo once, with one summary recorded by the
    // fake.
    ASSERT_TRUE(waitUntil([&] { return demo->startSummaries.size() == 1; })) << "entering the Spaces page starts the demo";
}

TEST_F(OnboardingWindowTests, LeavingTheSpacesPageOrClosingTheWindowStopsTheDemo)
{
    showWindow();
    viewModel->advance(OnboardingStep::spaceSetup);
    ASSERT_TRUE(waitUntil([&] { return viewModel->isSpaceDemoRunning(); }));
    // Clicking the Spaces page's primary button is what leads to thankYou and the demo's stop.
    root().spaceSetupPage()->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return viewModel->step() == OnboardingStep::thankYou; }));
    // At least one stop is required; the count is saved so that closing the window must add
    // another.
    EXPECT_GE(demo->stopCount, 1);
    const int stopsBefore = demo->stopCount;
    window->close();
    ASSERT_TRUE(waitUntil([&] { return demo->stopCount > stopsBefore; }));
}

TEST_F(OnboardingWindowTests, TheSpacesPageShowsTheRefusalAndTheCountInPlace)
{
    // The demo refuses with this text, which the page must show unchanged as its warning.
    demo->startAnswer = u"Live Space switching is unavailable."_s;
    // A failed capture leaves no Spaces detected, giving the "0 Spaces" refused body checked
    // below.
    source->immediateResults.push_back(SpaceInventoryCaptureResult::failure(SpaceInventoryFailure{}));
    showWindow();
    // Waits for loading to end and for the source to hold exactly one pending request before the
    // step changes.
    ASSERT_TRUE(waitUntil([&] { return !viewModel->isLoading() && source->pending.size() == 1; }));
    viewModel->advance(OnboardingStep::spaceSetup);
    ASSERT_TRUE(waitUntil([&] { return viewModel->spaceDemoWarningMessage().has_value(); }));
    OnboardingSpaceSetupPage* page = root().spaceSetupPage();
    EXPECT_TRUE(page->demoWarning()->isVisibleTo(window->window()));
    EXPECT_EQ(page->demoWarning()->text(), u"Live Space switching is unavailable."_s);
    // Refused and zero Spaces together select the wording with "Choose a starting point".
    EXPECT_EQ(page->header()->bodyText(),
              u"Varnulo detected 0 Spaces. Choose a starting point now, then fine-tune every Space from settings."_s);
    viewModel->advance(OnboardingStep::thankYou);
    // With no Spaces detected, the ready page hides its detection line.
    EXPECT_FALSE(root().readyPage()->detectionReadyLine()->isVisibleTo(window->window()))
        << "no detection claimed without desktops";
}

TEST_F(OnboardingWindowTests, TheReadyPageClaimsMacIntegrationOnlyWithBothPermissions)
{
    showWindow();
    ASSERT_TRUE(waitUntil([&] { return !viewModel->isLoading(); }));
    viewModel->advance(OnboardingStep::thankYou);
    using P = PermissionStatusState;
    const struct {
        P accessibility;
        P automation;
        bool claimed;
    } table[] = {{P::granted, P::granted, true}, {P::missing, P::missing, false}, {P::granted, P::missing, false},
                 {P::unknown, P::granted, false}, {P::granted, P::granted, true}};
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(row.accessibility) << "/" << static_cast<int>(row.automation));
        // Each summary is applied while the ready page stays shown, so the line changes in place.
        viewModel->setPermissionSummary(test::permissions(row.accessibility, row.automation));
        EXPECT_EQ(root().readyPage()->integrationEnabledLine()->isVisibleTo(window->window()), row.claimed);
    }
}

TEST_F(OnboardingWindowTests, AFailedCompletionShowsTheAlertAndDismissingClearsIt)
{
    // Set before the click, so the completion coroutine throws when the ready page's button
    // triggers it.
    failure = u"Disk full."_s;
    showWindow();
    viewModel->advance(OnboardingStep::thankYou);
    root().readyPage()->primaryButton()->click();
    // The alert may not exist yet, so it is checked for null before its visibility is read.
    ASSERT_TRUE(waitUntil([&] { return root().alert() && root().alert()->isVisible(); }));
    EXPECT_EQ(root().alert()->text(), u"Onboarding could not be completed: Disk full."_s);
    EXPECT_EQ(root().alert()->windowTitle(), u"Varnulo Onboarding"_s);
    // The primary button is enabled again after the failure, so completion can be retried.
    EXPECT_TRUE(root().readyPage()->primaryButton()->isEnabled());
    root().alert()->button(QMessageBox::Ok)->click();
    // Dismissing with Ok clears the view model's error message, which the wait observes.
    ASSERT_TRUE(waitUntil([&] { return !viewModel->errorMessage().has_value(); }));
}

// The window cannot grow: a page that must show notices besides its content keeps every text at
// the height it needs (the column scrolls) and keeps every shown widget inside the window.
TEST_F(OnboardingWindowTests, NoPageSqueezesItsTextsWhateverNoticesItShows)
{
    OnboardingViewModel::Timing timing;
    timing.pollInterval = std::chrono::milliseconds(10);
    // One poll round before the offer, so the "continue without permissions" choice appears after
    // about ten milliseconds.
    timing.pollRoundsBeforeOfferingToContinue = 1;
    viewModel->setTiming(timing);
    // Both permissions missing keeps the integration page from moving on and brings the offer.
    provider->current = test::permissions(PermissionStatusState::missing, PermissionStatusState::missing);
    SpaceInventoryFailure failure;
    // A long message gives the notice several wrapped lines, crowding the page as much as it can
    // be.
    failure.message = QStringLiteral("The window manager announces no desktops, so the Spaces of this display cannot "
                                     "be read until it does.");
    source->immediateResults.push_back(SpaceInventoryCaptureResult::failure(failure));
    // The demo refuses with the permissions warning, so the Spaces page also shows a notice.
    demo->startAnswer = OnboardingSpaceDemoController::permissionsWarning();
    showWindow();
    ASSERT_TRUE(waitUntil([&] { return viewModel->capabilityMessage().has_value() && !viewModel->isLoading(); }));

    const auto expectNothingSqueezed = [&](const char* state) {
        const QRect inside = window->window()->rect();
        for (QLabel* label : window->window()->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(window->window()) || label->text().isEmpty()) {
                continue;
            }
            // A word-wrapped label needs heightForWidth at its present width; any other label
            // needs the height of its size hint.
            const int needed =
                label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            EXPECT_GE(label->height(), needed) << state << ": \"" << label->text().toStdString() << "\" is squeezed";
        }
        // A page's own scrolling column; the window scrolls the whole view only on a screen with
        // less room than it (not this suite's).
        const auto scrolls = [this](const QWidget* widget) {
            // The walk stops at the root view, so a scroll area around the whole view does not
            // count as a page's column.
            for (; widget && widget != window->rootView(); widget = widget->parentWidget()) {
                if (qobject_cast<const QScrollArea*>(widget)) {
                    return true;
                }
            }
            return false;
        };
        // A permission card is always in view, whole: never scrolled away or cut by the column.
        for (OnboardingPermissionCard* card : window->window()->findChildren<OnboardingPermissionCard*>()) {
            if (!card->isVisibleTo(window->window())) {
                continue;
            }
            // Same height rule as for labels, applied through the card's own heightForWidth when
            // it has one.
            const int needed = card->hasHeightForWidth() ? card->heightForWidth(card->width()) : card->sizeHint().height();
            EXPECT_GE(card->height(), needed) << state << ": " << card->accessibleName().toStdString() << " is squeezed";
            EXPECT_FALSE(scrolls(card)) << state << ": " << card->accessibleName().toStdString() << " can scroll away";
            // Geometry is mapped into window coordinates so that it can be compared with the
            // window's own rect.
            const QRect geometry(card->mapTo(window->window(), QPoint(0, 0)), card->size());
            EXPECT_TRUE(inside.contains(geometry)) << state << ": " << card->accessibleName().toStdString() << " is cut off";
        }
        // What is not in a scrolling column must fit in the window.
        for (QAbstractButton* button : window->window()->findChildren<QAbstractButton*>()) {
            // Buttons inside a scrolling column may lie below the fold, so only those outside one
            // must fit in the window.
            if (button->isVisibleTo(window->window()) && !scrolls(button)) {
                const QRect geometry(button->mapTo(window->window(), QPoint(0, 0)), button->size());
                EXPECT_TRUE(inside.contains(geometry))
                    << state << ": " << button->accessibleName().toStdString() << " lies outside the window";
            }
        }
    };

    viewModel->advance(OnboardingStep::integration);
    ASSERT_TRUE(waitUntil([&] { return viewModel->offersContinueWithoutPermissions(); }));
    // Drains pending layout and paint events so the checks see settled geometry.
    ASSERT_TRUE(test::drainEvents());
    ASSERT_TRUE(root().integrationPage()->capabilityNotice()->isVisibleTo(window->window()));
    ASSERT_TRUE(root().integrationPage()->continueWithoutPermissionsOffer()->isVisibleTo(window->window()));
    expectNothingSqueezed("integration page with the capability notice and the offer");
    // Screenshots are optional and only written when the environment variable names a folder.
    if (const QString folder = qEnvironmentVariable("VARNULO_SCREENSHOT_DIR"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        window->window()->grab().save(QDir(folder).filePath(u"onboarding-2-integration-notice.png"_s));
    }

    // Taking the offer moves on to the Spaces page, where the refused demo adds its warning.
    root().integrationPage()->continueWithoutPermissionsButton()->click();
    ASSERT_TRUE(waitUntil([&] { return viewModel->spaceDemoWarningMessage().has_value(); }));
    ASSERT_TRUE(test::drainEvents());
    ASSERT_TRUE(root().spaceSetupPage()->demoWarning()->isVisibleTo(window->window()));
    expectNothingSqueezed("Spaces page with the demo warning");
    if (const QString folder = qEnvironmentVariable("VARNULO_SCREENSHOT_DIR"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        window->window()->grab().save(QDir(folder).filePath(u"onboarding-3-spaces-refused.png"_s));
    }
}

// Draws every page; with VARNULO_SCREENSHOT_DIR set the pictures are kept there.
TEST_F(OnboardingWindowTests, EveryPageDrawsItsContentOverTheBackdrop)
{
    // Automation is missing, so the integration page does not move on by itself while it is drawn.
    provider->current = test::permissions(PermissionStatusState::granted, PermissionStatusState::missing);
    source->immediateResults.push_back(SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(4, 1)));
    showWindow();
    ASSERT_TRUE(waitUntil([&] { return viewModel->detectedRegularSpaceCount() == 4; }));
    const QString folder = qEnvironmentVariable("VARNULO_SCREENSHOT_DIR");
    const std::vector<std::pair<OnboardingStep, QString>> pages = {
        {OnboardingStep::vision, u"onboarding-1-vision"_s},
        {OnboardingStep::integration, u"onboarding-2-integration"_s},
        {OnboardingStep::spaceSetup, u"onboarding-3-spaces"_s},
        {OnboardingStep::thankYou, u"onboarding-4-ready"_s},
    };
    for (const auto& [step, name] : pages) {
        SCOPED_TRACE(name.toStdString());
        viewModel->advance(step);
        ASSERT_TRUE(test::drainEvents());
        const QImage image = window->window()->grab().toImage();
        // grab scales with the device pixel ratio; dividing by it gives the logical size, so a
        // 1720 by 1400 image on a 2x screen still compares as 860 by 700.
        ASSERT_EQ(image.size() / image.devicePixelRatio(), QSize(860, 700));
        // The primary button's centre is not the backdrop's colour: the page is drawn.
        const QWidget* button = root().currentPrimaryButton();
        // Both sample points are scaled, because pixelColor takes image pixels; the point at (5,
        // 5) is treated as the backdrop's colour.
        const QPoint centre = button->mapTo(window->window(), button->rect().center()) * image.devicePixelRatio();
        EXPECT_NE(image.pixelColor(centre), image.pixelColor(QPoint(5, 5) * image.devicePixelRatio())) << name.toStdString();
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            image.save(QDir(folder).filePath(name + u".png"_s));
            // The illustrations at the other end of their swing.
            root().freezeAnimation(1.0);
            window->window()->grab().save(QDir(folder).filePath(name + u"-swung.png"_s));
            root().freezeAnimation(0.0);
        }
    }
}

// --- The animation's frames ---

// The parts of the window repainted, in window coordinates: the root view lies under everything.
class PaintRecorder : public QObject {
public:
    // Union of every paint region the filtered widget receives, cleared by tests before the frame
    // they measure.
    QRegion painted;

protected:
    // Returning false only observes: the paint event still reaches the widget.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted |= static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

// The largest difference of one colour channel, and every pixel that differs at all.
struct Difference {
    int largest = 0;
    QRegion pixels;
};

// A size mismatch gives 256, above any per-channel difference of 0 to 255, so every tolerance
// check fails.
Difference difference(const QImage& first, const QImage& second)
{
    Difference result;
    if (first.size() != second.size()) {
        result.largest = 256;
        return result;
    }
    // RGB32 gives every scan line the QRgb layout the loop reads and makes alpha opaque, so only
    // colour is compared.
    const QImage a = first.convertToFormat(QImage::Format_RGB32);
    const QImage b = second.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y) {
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        int runStart = -1;
        // The loop runs one column past the edge with a difference of 0 there, which closes a run
        // that reaches the right edge. For example, in a row 5 wide where pixels 3 and 4 differ,
        // the run starts at 3 and QRect(3, y, 2, 1) is added at x = 5.
        for (int x = 0; x <= a.width(); ++x) {
            int channel = 0;
            if (x < a.width()) {
                channel = std::max({std::abs(qRed(lineA[x]) - qRed(lineB[x])),
                                    std::abs(qGreen(lineA[x]) - qGreen(lineB[x])),
                                    std::abs(qBlue(lineA[x]) - qBlue(lineB[x]))});
            }
            result.largest = std::max(result.largest, channel);
            if (channel > 0 && runStart < 0) {
                runStart = x;
            } else if (channel == 0 && runStart >= 0) {
                // One-pixel-high rectangles, joined into a region of exactly the differing pixels.
                result.pixels |= QRect(runStart, y, x - runStart, 1);
                runStart = -1;
            }
        }
    }
    return result;
}

// Rounding of translucent layers blended in 8 bits, never a shape misplaced, missing or of the
// wrong colour.
constexpr int blendTolerance = 6;

class OnboardingFrameTests : public OnboardingWindowTests {
protected:
    // What the window shows now, as the frames so far left it, without drawing it again.
    QImage shown() const
    {
        QWidget* top = window->window();
        // Grabbing from the screen reads the pixels the window already holds, without sending it
        // another paint event.
        return top->windowHandle()->screen()->grabWindow(top->winId()).toImage();
    }
    QImage drawnAgain() const { return window->window()->grab().toImage(); }
    QImage drawnFromScratch()
    {
        // With caching off every layer is drawn anew; caching is switched back on so later frames
        // use the kept layers again.
        root().setLayerCaching(false);
        QImage image = drawnAgain();
        root().setLayerCaching(true);
        return image;
    }
    // The page of `step`, with nothing else changing on it: the integration page's permission
    // poll would redraw the page at its own times.
    void showPage(OnboardingStep step)
    {
        viewModel->advance(step);
        ASSERT_TRUE(test::drainEvents());
        // The poll is stopped after the page is shown, so its own redraws cannot mix with the
        // frames measured.
        root().integrationPage()->setPolling(false);
        ASSERT_TRUE(test::drainEvents());
    }
    void moveTo(double phase)
    {
        root().freezeAnimation(phase);
        ASSERT_TRUE(test::drainEvents());
    }
    QWidget* illustration() const
    {
        QWidget* page = window->rootView()->currentPage();
        // findChild returns the first illustration under the page, or null if the page has none.
        QWidget* found = page->findChild<OnboardingIllustration*>();
        return found;
    }
    QRect illustrationRect() const
    {
        QWidget* shown = illustration();
        return QRect(shown->mapTo(window->window(), QPoint(0, 0)), shown->size());
    }
};

// The frames drawn from the kept layers, one after another, show what drawing the whole window
// from scratch shows: at every page, at phases through the whole swing, in a light and a dark
// palette. So no layer is stale and no frame leaves an old picture where something moved.
TEST_F(OnboardingFrameTests, EveryFrameLooksAsDrawnFromScratchInBothPalettes)
{
    const QPalette original = QApplication::palette();
    // Explicit light and dark palettes, so the result does not depend on the system theme.
    QPalette dark(QColor(53, 53, 53), QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    const QPalette light(QColor(239, 239, 239), QColor(246, 246, 246));
    showWindow();
    ASSERT_TRUE(waitUntil([&] { return !viewModel->isLoading(); }));
    for (const OnboardingStep step : allOnboardingSteps) {
        showPage(step);
        for (const QPalette& palette : {light, dark}) {
            QApplication::setPalette(palette);
            // The phases include both sides of 0.5, both ends, and steps that go backwards from
            // 1.0, so frames are checked as the swing reverses.
            for (const double phase : {0.0, 0.06, 0.3, 0.49, 0.5, 0.57, 0.93, 1.0, 0.62, 0.21}) {
                SCOPED_TRACE(testing::Message() << "step " << int(step) << ", "
                                                << (&palette == &light ? "light" : "dark") << ", phase " << phase);
                moveTo(phase);
                const QImage reference = drawnFromScratch();
                // Both the on-screen picture and a fresh grab must stay within the blend tolerance
                // of the full redraw.
                EXPECT_LE(difference(shown(), reference).largest, blendTolerance);
                EXPECT_LE(difference(drawnAgain(), reference).largest, blendTolerance);
            }
        }
    }
    // Restores the application palette so later tests start from the original one.
    QApplication::setPalette(original);
}

// A frame repaints what changed and little more: never the text, the chips or the buttons, and
// nothing at all when the phase moved less than anything on screen does.
TEST_F(OnboardingFrameTests, RepaintsOnlyWhatMoves)
{
    const struct {
        double from;
        double to;
    } steps[] = {{0.0, 0.1}, {0.1, 0.35}, {0.35, 0.49}, {0.45, 0.55}, {0.5, 0.9}, {0.9, 1.0}, {1.0, 0.7}, {0.5, 0.5001}};
    // A card's shadow reaches 30 points below it and 12 beside it; faded out, it changes no pixel,
    // yet is repainted with the card.
    constexpr int margin = 32;
    PaintRecorder recorder;
    // Installed before the window is shown, so the recorder sees every paint the root view
    // receives.
    root().installEventFilter(&recorder);
    showWindow();
    // The pages' texts settle once the state is loaded.
    ASSERT_TRUE(waitUntil([&] { return !viewModel->isLoading(); }));
    for (const OnboardingStep step : allOnboardingSteps) {
        showPage(step);
        // The page's first pictures: word-wrapped labels settle their height after the first one.
        drawnAgain();
        moveTo(0.3);
        for (const auto& [from, to] : steps) {
            SCOPED_TRACE(testing::Message() << "step " << int(step) << ", from " << from << " to " << to);
            moveTo(from);
            const QImage before = drawnAgain();
            // Cleared after the "before" picture, so only the repaints caused by the move are
            // counted.
            recorder.painted = QRegion();
            moveTo(to);
            const QRegion painted = recorder.painted;
            const Difference changed = difference(before, drawnAgain());
            // Every changed pixel lies in the painted region; missing pixels would be left showing
            // the old frame.
            EXPECT_EQ(painted.intersected(changed.pixels), changed.pixels) << "a change left unpainted";
            // The changes' bounds are widened by the shadow margin, allowing faded shadows that
            // change no pixel to be repainted.
            const QRect near = changed.pixels.boundingRect().adjusted(-margin, -margin, margin, margin);
            EXPECT_TRUE(near.contains(painted.boundingRect()) || painted.isEmpty())
                << "painted " << painted.boundingRect().x() << "," << painted.boundingRect().y() << " "
                << painted.boundingRect().width() << "x" << painted.boundingRect().height();
            // All repaints stay within the illustration, so text, chips and buttons are never
            // redrawn by a frame.
            EXPECT_TRUE(illustrationRect().contains(painted.boundingRect()) || painted.isEmpty())
                << "painted " << painted.boundingRect().x() << "," << painted.boundingRect().y() << " "
                << painted.boundingRect().width() << "x" << painted.boundingRect().height() << " beside the picture at "
                << illustrationRect().x() << "," << illustrationRect().y();
        }
    }
}

class OnboardingAnimationTests : public OnboardingWindowTests {
protected:
    // Runs before SetUp, which then leaves the animation free to run.
    OnboardingAnimationTests() { freezeOnSetUp = false; }
};

// The illustrations swing only while the window can be seen: minimising pauses them, where they
// stay, without a frame; showing the window again resumes them; closing stops them.
TEST_F(OnboardingAnimationTests, PausesWhileMinimisedOrClosedAndResumesWhenShown)
{
    PaintRecorder recorder;
    root().installEventFilter(&recorder);
    const auto expectStill = [&](const char* state) {
        SCOPED_TRACE(state);
        // Reads the phase only after checking that nothing animates, then waits to confirm it
        // stays put.
        EXPECT_FALSE(root().isAnimating());
        const double phase = root().animationPhase();
        ASSERT_TRUE(test::drainEvents());
        recorder.painted = QRegion();
        // Several frames' time.
        test::spinFor(std::chrono::milliseconds(8 * OnboardingRootView::frameIntervalMilliseconds));
        // Exact equality is intended: a paused animation must not move the phase at all.
        EXPECT_EQ(root().animationPhase(), phase);
        EXPECT_TRUE(recorder.painted.isEmpty());
    };
    const auto expectSwinging = [&](const char* state) {
        SCOPED_TRACE(state);
        ASSERT_TRUE(waitUntil([&] { return root().isAnimating(); }));
        const double phase = root().animationPhase();
        // Any change of phase proves frames are running; neither the direction nor the amount
        // matters.
        EXPECT_TRUE(waitUntil([&] { return root().animationPhase() != phase; }));
    };

    expectStill("not shown yet");
    showWindow();
    // Nothing but the animation redraws the page once the state is loaded.
    ASSERT_TRUE(waitUntil([&] { return !viewModel->isLoading(); }));
    expectSwinging("shown");
    // Minimises the widget directly rather than through the controller, as a user would.
    window->window()->showMinimized();
    expectStill("minimised");
    // Showing the window again through the controller must restart the swing.
    window->showWindow();
    expectSwinging("shown again");
    window->close();
    // After closing, the swing stays stopped just as when the window was never shown.
    expectStill("closed");
    window->showWindow();
    expectSwinging("reopened");
}

} // namespace
} // namespace varnulo
