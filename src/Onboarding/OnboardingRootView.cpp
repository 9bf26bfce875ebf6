/*
 * Hosts the four step pages in a stack under the step chips and keeps them in line with the view
 * model. refresh runs on each change signal: it picks the page, moves focus, starts or stops the
 * per-step task, and shows or closes the error alert. A first real show loads the onboarding state
 * and starts the current step's task. A real close drops the held tasks, stops polling and stops
 * the demo, while minimising only pauses drawing. All illustrations share one animation phase,
 * driven by a frame timer that runs only while the window can be seen. Elapsed time is carried
 * over pauses, so the swing resumes where it stopped.
 */
#include "Onboarding/OnboardingRootView.h"

#include "Onboarding/OnboardingBackdrop.h"
#include "Onboarding/OnboardingButton.h"
#include "Onboarding/OnboardingIllustration.h"
#include "Onboarding/OnboardingIntegrationPage.h"
#include "Onboarding/OnboardingReadyPage.h"
#include "Onboarding/OnboardingSpaceSetupPage.h"
#include "Onboarding/OnboardingStepChips.h"
#include "Onboarding/OnboardingViewModel.h"
#include "Onboarding/OnboardingVisionPage.h"
#include "Support/Detach.h"

#include <QHideEvent>
#include <QMessageBox>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <numbers>

namespace varnulo {

OnboardingRootView::OnboardingRootView(OnboardingViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_chips(new OnboardingStepChips(this))
    , m_pages(new QStackedWidget(this))
    , m_vision(new OnboardingVisionPage(viewModel, m_pages))
    , m_integration(new OnboardingIntegrationPage(viewModel, m_pages))
    , m_spaceSetup(new OnboardingSpaceSetupPage(viewModel, m_pages))
    , m_ready(new OnboardingReadyPage(viewModel, m_pages))
{
    setFixedSize(contentWidth, contentHeight);
    setAccessibleName(QStringLiteral("Welcome to Varnulo"));
    // Every label is drawn over the dark backdrop.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(34, 34, 34, 34);
    layout->setSpacing(22);
    layout->addWidget(m_chips, 0, Qt::AlignLeft);
    // The stack order (vision, integration, space setup, ready) is what refresh indexes with
    // onboardingStepIndex.
    m_pages->addWidget(m_vision);
    m_pages->addWidget(m_integration);
    m_pages->addWidget(m_spaceSetup);
    m_pages->addWidget(m_ready);
    layout->addWidget(m_pages, 1);

    // The backdrop covers the whole view: nothing below it needs drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_frameTimer.setInterval(frameIntervalMilliseconds);
    connect(&m_frameTimer, &QTimer::timeout, this, &OnboardingRootView::nextFrame);

    // Return and Enter anywhere inside this view press the current page's primary button.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &OnboardingRootView::pressPrimaryButton);
    }

    connect(viewModel, &OnboardingViewModel::changed, this, &OnboardingRootView::refresh);
    refresh();
}

OnboardingRootView::~OnboardingRootView() = default;

QWidget* OnboardingRootView::currentPage() const { return m_pages->currentWidget(); }

OnboardingButton* OnboardingRootView::currentPrimaryButton() const
{
    // m_viewModel is a QPointer and becomes null once the view model is destroyed.
    if (!m_viewModel) {
        return nullptr;
    }
    switch (m_viewModel->step()) {
    case OnboardingStep::vision:
        return m_vision->primaryButton();
    case OnboardingStep::integration:
        return m_integration->primaryButton();
    case OnboardingStep::spaceSetup:
        return m_spaceSetup->primaryButton();
    case OnboardingStep::thankYou:
        return m_ready->primaryButton();
    }
    // Reached only for a step value outside the four cases.
    return nullptr;
}

void OnboardingRootView::pressPrimaryButton()
{
    OnboardingButton* button = currentPrimaryButton();
    // A hidden or disabled primary button is not pressed, so the keys cannot trigger an action the
    // page does not offer at that moment.
    if (button && button->isEnabled() && button->isVisible()) {
        button->click();
    }
}

void OnboardingRootView::freezeAnimation(double phase)
{
    // Order matters: the flag makes updateAnimation stop the timer, so no later frame overwrites
    // the phase set just after.
    m_animationFrozen = true;
    updateAnimation();
    setAnimationPhase(phase);
}

void OnboardingRootView::setLayerCaching(bool caching)
{
    m_backdrop.setCaching(caching);
    for (OnboardingIllustration* illustration : findChildren<OnboardingIllustration*>()) {
        illustration->setLayerCaching(caching);
    }
    update();
}

void OnboardingRootView::setAnimationPhase(double phase)
{
    m_phase = phase;
    m_vision->setAnimationPhase(phase);
    m_integration->setAnimationPhase(phase);
    m_spaceSetup->setAnimationPhase(phase);
    m_ready->setAnimationPhase(phase);
}

void OnboardingRootView::nextFrame()
{
    // A back-and-forth swing: 0 to 1 over one half period and back over the next, easing in
    // and out at both ends.
    const qint64 period = 2 * halfPeriodMilliseconds;
    // The period is 5600 ms. Adding the time saved before pauses to the time since the last resume
    // keeps the swing continuous.
    const qint64 time = (m_animationTimeBeforePause + m_clock.elapsed()) % period;
    // At time 0 the phase is 0; at 1400 ms it is (1 - cos(π/2)) / 2 = 0.5; at 2800 ms it is (1 -
    // cos π) / 2 = 1; at 4200 ms it is back to 0.5.
    setAnimationPhase((1.0 - std::cos(2.0 * std::numbers::pi * double(time) / double(period))) / 2.0);
}

bool OnboardingRootView::canBeSeen() const
{
    // m_onScreen covers a real close and isVisible covers a hidden widget.
    if (!m_onScreen || !isVisible()) {
        return false;
    }
    const QWidget* top = window();
    if (top->isMinimized()) {
        return false;
    }
    // Not exposed: hidden by the window system, or fully covered where the platform reports
    // that (Qt 6.4's X11 plugin does not).
    const QWindow* surface = top->windowHandle();
    return surface && surface->isExposed();
}

void OnboardingRootView::updateAnimation()
{
    const bool animate = !m_animationFrozen && canBeSeen();
    // Nothing to do when the timer already matches, so repeated calls neither restart the clock
    // nor add paused time twice.
    if (animate == m_frameTimer.isActive()) {
        return;
    }
    if (animate) {
        // Resumes where it paused.
        m_clock.start();
        m_frameTimer.start();
        // Draws the first frame at once instead of after one 33 ms interval.
        nextFrame();
    } else {
        // The clock is invalid before the first start, so a pause at that point adds nothing.
        m_animationTimeBeforePause += m_clock.isValid() ? m_clock.elapsed() : 0;
        m_clock.invalidate();
        m_frameTimer.stop();
    }
}

void OnboardingRootView::watchWindow()
{
    // The top-level widget and its QWindow can change, and windowHandle is null until a native
    // window exists. The filters are therefore moved to whichever ones are current.
    QWidget* top = window();
    if (top != m_watchedWindow) {
        if (m_watchedWindow) {
            m_watchedWindow->removeEventFilter(this);
        }
        m_watchedWindow = top;
        top->installEventFilter(this);
    }
    QWindow* surface = top->windowHandle();
    if (surface != m_watchedSurface) {
        if (m_watchedSurface) {
            m_watchedSurface->removeEventFilter(this);
        }
        m_watchedSurface = surface;
        if (surface) {
            surface->installEventFilter(this);
        }
    }
}

bool OnboardingRootView::eventFilter(QObject* watched, QEvent* event)
{
    const bool stateChanged = watched == m_watchedWindow && event->type() == QEvent::WindowStateChange;
    const bool exposureChanged = watched == m_watchedSurface && event->type() == QEvent::Expose;
    if (stateChanged || exposureChanged) {
        // The state and the exposure are already the new ones when these arrive.
        updateAnimation();
    }
    // Events are only observed here and are passed on to the base filter.
    return QWidget::eventFilter(watched, event);
}

void OnboardingRootView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Only the backdrop is painted here; the chips and pages draw themselves on top as child
    // widgets.
    m_backdrop.draw(painter, *this, QStringLiteral("backdrop"), rect(), QTransform(), 1.0,
                    [this](QPainter& backdrop) { OnboardingBackdrop::paint(backdrop, rect()); }, true);
}

void OnboardingRootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchWindow();
    // A show while m_onScreen is still set follows a minimise, which hideEvent treats as not
    // leaving.
    if (m_onScreen) {
        // Back from minimised.
        updateAnimation();
        return;
    }
    m_onScreen = true;
    updateAnimation();
    // The task holds a QPointer, so it checks whether the view model still exists before awaiting.
    QPointer<OnboardingViewModel> viewModel = m_viewModel;
    m_loadTask.emplace([viewModel](std::stop_token) -> QCoro::Task<> {
        if (viewModel) {
            co_await viewModel->loadOnboardingState();
        }
    });
    // Cleared so that stepDidChange does not skip the current step and starts its task again;
    // hideEvent clears it as well.
    m_taskStep.reset();
    stepDidChange();
    // Focus goes to the primary button so keyboard use starts at the page's main action.
    if (QWidget* button = currentPrimaryButton()) {
        button->setFocus(Qt::OtherFocusReason);
    }
}

void OnboardingRootView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimising is not leaving: only a real close takes the page off screen. Either way no
    // frame is drawn while nothing shows.
    if (event->spontaneous() || !m_onScreen) {
        updateAnimation();
        return;
    }
    m_onScreen = false;
    updateAnimation();
    // Resetting the handles drops the load and step tasks. Resetting m_taskStep lets the next show
    // start the step task again.
    m_loadTask.reset();
    m_stepTask.reset();
    m_taskStep.reset();
    m_integration->setPolling(false);
    if (m_viewModel) {
        // The stop is handed to detach, as nothing here can await it.
        detach(m_viewModel->stopSpaceDemo());
    }
}

void OnboardingRootView::stepDidChange()
{
    if (!m_viewModel || !m_onScreen) {
        return;
    }
    const OnboardingStep step = m_viewModel->step();
    // Repeated change signals for the same step start no new task.
    if (m_taskStep == step) {
        return;
    }
    m_taskStep = step;
    // Permission polling runs only on the integration page.
    m_integration->setPolling(step == OnboardingStep::integration);
    QPointer<OnboardingViewModel> viewModel = m_viewModel;
    // Replaces the held task for each new step: entering the Spaces page starts the demo, and any
    // other step stops it.
    m_stepTask.emplace([viewModel, step](std::stop_token) -> QCoro::Task<> {
        if (!viewModel) {
            co_return;
        }
        if (step == OnboardingStep::spaceSetup) {
            co_await viewModel->startSpaceDemo();
        } else {
            co_await viewModel->stopSpaceDemo();
        }
    });
}

void OnboardingRootView::refresh()
{
    if (!m_viewModel) {
        return;
    }
    const OnboardingStep step = m_viewModel->step();
    m_chips->setStep(step);
    if (m_pages->currentIndex() != onboardingStepIndex(step)) {
        // Checked before switching, since afterwards currentWidget is the new page.
        const bool hadFocus = m_pages->currentWidget() && m_pages->currentWidget()->isAncestorOf(focusWidget());
        m_pages->setCurrentIndex(onboardingStepIndex(step));
        // Focus follows to the new page's primary button only if it was inside the old page or
        // nowhere, so focus elsewhere in the view stays put.
        if (hadFocus || !focusWidget()) {
            if (QWidget* button = currentPrimaryButton()) {
                button->setFocus(Qt::OtherFocusReason);
            }
        }
    }
    // Called on every refresh; it returns early when the step is unchanged.
    stepDidChange();
    showAlertIfNeeded();
}

void OnboardingRootView::showAlertIfNeeded()
{
    const std::optional<QString> message = m_viewModel->errorMessage();
    if (!message) {
        // With no message left, an alert that is still open is closed.
        if (m_alert && m_alert->isVisible()) {
            m_alert->close();
        }
        return;
    }
    if (!m_alert) {
        // Created once and reused; later messages replace its text.
        m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Varnulo Onboarding"), QString(), QMessageBox::Ok,
                                  this);
        m_alert->setAccessibleName(QStringLiteral("Varnulo Onboarding"));
        m_alert->button(QMessageBox::Ok)->setAccessibleName(QStringLiteral("OK"));
        // Dismissing, however it happens, clears the text.
        connect(m_alert, &QMessageBox::finished, this, [this] {
            if (m_viewModel) {
                m_viewModel->clearErrorMessage();
            }
        });
    }
    // A visible alert gets the new text in place instead of opening a second one.
    m_alert->setText(*message);
    if (!m_alert->isVisible()) {
        // Window-modal and without a nested event loop.
        m_alert->open();
    }
}

} // namespace varnulo
