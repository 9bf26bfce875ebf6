// The onboarding and settings windows on a 1920 x 1080 screen scaled by 2 (960 x 540 logical
// pixels, see this suite's screen): neither fits at its own size. Each keeps within the screen's
// available area, title bar included, and what does not fit scrolls.
#include "Fakes/FakeSnapshotSource.h"
#include "Onboarding/OnboardingFakes.h"
#include "Onboarding/OnboardingRootView.h"
#include "Onboarding/OnboardingViewModel.h"
#include "Onboarding/OnboardingWindowController.h"
#include "Settings/SettingsNavigationState.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SettingsViewModelFixture.h"
#include "Settings/SettingsWindowController.h"
#include "TestSupport.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace varnulo::test {
namespace {

QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Every part of the content can be scrolled into the window's view.
void expectScrollsToEveryEdge(QScrollArea* scroll, QSize content)
{
    ASSERT_NE(scroll, nullptr);
    const QSize view = scroll->viewport()->size();
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), std::max(0, content.width() - view.width()));
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), std::max(0, content.height() - view.height()));
}

TEST(WindowFitTest, TheScreenIsTheScaledOne)
{
    EXPECT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(960, 540));
    EXPECT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
}

TEST(WindowFitTest, TheOnboardingWindowKeepsWithinTheScreenAndScrolls)
{
    auto source = std::make_shared<FakeSnapshotSource>(SpaceInventoryCaptureResult::success(singleDisplaySnapshot(1, 1)));
    auto provider = std::make_shared<FakePermissionProvider>();
    auto requester = std::make_shared<FakePermissionRequester>();
    auto demo = std::make_shared<FakeDemoController>();
    OnboardingViewModel viewModel(source, provider, requester, demo, []() -> QCoro::Task<> { co_return; });
    OnboardingWindowController window(&viewModel);
    window.rootView()->freezeAnimation(0.0);
    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
    QApplication::processEvents();

    const QRect area = availableArea();
    const QRect frame = window.window()->frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    // Still not resizable: its size is fixed, within the screen.
    EXPECT_EQ(window.window()->minimumSize(), window.window()->maximumSize());
    EXPECT_LE(window.window()->width(), area.width());
    EXPECT_LE(window.window()->height(), area.height());
    // The content keeps its own size and scrolls.
    EXPECT_EQ(window.rootView()->size(), QSize(OnboardingRootView::contentWidth, OnboardingRootView::contentHeight));
    expectScrollsToEveryEdge(window.window()->findChild<QScrollArea*>(), window.rootView()->size());
}

// A new page is read from its top, whatever place the reader scrolled to on the page before; a
// change within a page keeps that place.
TEST(WindowFitTest, EachNewOnboardingPageIsShownFromItsTop)
{
    auto source = std::make_shared<FakeSnapshotSource>(SpaceInventoryCaptureResult::success(singleDisplaySnapshot(1, 1)));
    auto provider = std::make_shared<FakePermissionProvider>();
    auto requester = std::make_shared<FakePermissionRequester>();
    auto demo = std::make_shared<FakeDemoController>();
    OnboardingViewModel viewModel(source, provider, requester, demo, []() -> QCoro::Task<> { co_return; });
    OnboardingWindowController window(&viewModel);
    window.rootView()->freezeAnimation(0.0);
    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
    QApplication::processEvents();
    auto* scroll = window.window()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
    const auto scrollToEnd = [&] {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    };

    for (const OnboardingStep step : {OnboardingStep::integration, OnboardingStep::spaceSetup, OnboardingStep::thankYou}) {
        SCOPED_TRACE(onboardingStepIndex(step));
        scrollToEnd();
        const int bottom = scroll->verticalScrollBar()->value();
        const int right = scroll->horizontalScrollBar()->value();
        // Not a new page: the place stays.
        viewModel.clearErrorMessage();
        viewModel.setPermissionSummary(OnboardingViewModel::initialPermissionSummary());
        QApplication::processEvents();
        EXPECT_EQ(scroll->verticalScrollBar()->value(), bottom);
        EXPECT_EQ(scroll->horizontalScrollBar()->value(), right);

        viewModel.advance(step);
        ASSERT_EQ(viewModel.step(), step);
        EXPECT_TRUE(waitUntil([&] {
            return scroll->verticalScrollBar()->value() == 0 && scroll->horizontalScrollBar()->value() == 0;
        })) << scroll->horizontalScrollBar()->value() << "," << scroll->verticalScrollBar()->value();
    }
}

class SettingsWindowFitTest : public SettingsViewModelTest {};

TEST_F(SettingsWindowFitTest, TheSettingsWindowKeepsWithinTheScreenAndScrolls)
{
    makeModel();
    auto navigation = std::make_shared<SettingsNavigationState>();
    SettingsWindowController controller(std::shared_ptr<SettingsViewModel>(model.get(), [](SettingsViewModel*) {}),
                                        navigation);
    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    QApplication::processEvents();

    const QRect area = availableArea();
    const QRect frame = controller.window()->frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    // The root view keeps its minimum and scrolls within the window.
    EXPECT_EQ(controller.rootView()->size(), QSize(960, 640));
    auto* scroll = qobject_cast<QScrollArea*>(controller.window()->centralWidget());
    expectScrollsToEveryEdge(scroll, controller.rootView()->size());
}

} // namespace
} // namespace varnulo::test
