#pragma once

#include <QWidget>

namespace varnulo {

class OnboardingButton;
class OnboardingViewModel;
class SpaceAutomationPreview;

// The last page: a short summary and the button that completes onboarding and opens Settings.
class OnboardingReadyPage final : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingReadyPage(OnboardingViewModel* viewModel, QWidget* parent = nullptr);

    OnboardingButton* primaryButton() const { return m_open; }
    QWidget* detectionReadyLine() const { return m_detectionReady; }
    QWidget* integrationEnabledLine() const { return m_integrationEnabled; }
    void setAnimationPhase(double phase);

private:
    void refresh();

    OnboardingViewModel* m_viewModel;
    QWidget* m_detectionReady;
    QWidget* m_integrationEnabled;
    OnboardingButton* m_open;
    SpaceAutomationPreview* m_preview;
};

} // namespace varnulo
