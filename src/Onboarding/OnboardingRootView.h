#pragma once

#include "Onboarding/OnboardingStep.h"
#include "Onboarding/OnboardingViewModel.h"
#include "Support/TaskHandle.h"

#include "Onboarding/OnboardingLayer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class QMessageBox;
class QStackedWidget;
class QWindow;

namespace varnulo {

class OnboardingButton;
class OnboardingIntegrationPage;
class OnboardingReadyPage;
class OnboardingSpaceSetupPage;
class OnboardingStepChips;
class OnboardingVisionPage;

// The whole content of the onboarding window: the backdrop, the step chips and the page of the
// current step. Loads the onboarding state when shown, starts the live demo on the Spaces page
// and stops it when that page or the window goes, animates the illustrations and shows the
// view model's error text in an alert.
class OnboardingRootView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 860;
    static constexpr int contentHeight = 700;

    explicit OnboardingRootView(OnboardingViewModel* viewModel, QWidget* parent = nullptr);
    ~OnboardingRootView() override;

    OnboardingViewModel* viewModel() const { return m_viewModel; }
    OnboardingStepChips* chips() const { return m_chips; }
    OnboardingVisionPage* visionPage() const { return m_vision; }
    OnboardingIntegrationPage* integrationPage() const { return m_integration; }
    OnboardingSpaceSetupPage* spaceSetupPage() const { return m_spaceSetup; }
    OnboardingReadyPage* readyPage() const { return m_ready; }
    QWidget* currentPage() const;
    OnboardingButton* currentPrimaryButton() const;
    QMessageBox* alert() const { return m_alert; }

    // Stops the endless animation and rests the illustrations at `phase` (for pictures and tests).
    void freezeAnimation(double phase);
    double animationPhase() const { return m_phase; }
    // Whether frames are being drawn: only while the window can be seen.
    bool isAnimating() const { return m_frameTimer.isActive(); }
    // Off: the backdrop and the illustrations are drawn from scratch at every frame (the
    // reference look).
    void setLayerCaching(bool caching);

    // One swing from one look to the other, easing in and out.
    static constexpr int halfPeriodMilliseconds = 2800;
    // Frames while the illustrations move: enough for the slow swing, far below the screen's rate.
    static constexpr int frameIntervalMilliseconds = 33;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void stepDidChange();
    void setAnimationPhase(double phase);
    void nextFrame();
    void watchWindow();
    bool canBeSeen() const;
    void updateAnimation();
    void pressPrimaryButton();
    void showAlertIfNeeded();

    QPointer<OnboardingViewModel> m_viewModel;
    OnboardingStepChips* m_chips;
    QStackedWidget* m_pages;
    OnboardingVisionPage* m_vision;
    OnboardingIntegrationPage* m_integration;
    OnboardingSpaceSetupPage* m_spaceSetup;
    OnboardingReadyPage* m_ready;
    QMessageBox* m_alert = nullptr;
    OnboardingLayer m_backdrop;
    QTimer m_frameTimer;
    QElapsedTimer m_clock;
    qint64 m_animationTimeBeforePause = 0;
    QPointer<QWidget> m_watchedWindow;
    QPointer<QWindow> m_watchedSurface;
    double m_phase = 0.0;
    bool m_animationFrozen = false;
    bool m_onScreen = false;
    std::optional<OnboardingStep> m_taskStep;
    std::optional<TaskHandle> m_loadTask;
    std::optional<TaskHandle> m_stepTask;
};

} // namespace varnulo
