#pragma once

#include <QWidget>

namespace varnulo {

class OnboardingButton;
class OnboardingViewModel;
class SpaceAutomationPreview;

// The first page: what the application does, and Continue.
class OnboardingVisionPage final : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingVisionPage(OnboardingViewModel* viewModel, QWidget* parent = nullptr);

    OnboardingButton* primaryButton() const { return m_continue; }
    void setAnimationPhase(double phase);

private:
    OnboardingViewModel* m_viewModel;
    OnboardingButton* m_continue;
    SpaceAutomationPreview* m_preview;
};

} // namespace varnulo
