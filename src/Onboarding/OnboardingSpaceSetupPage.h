#pragma once

#include <QWidget>

namespace varnulo {

class OnboardingButton;
class OnboardingNotice;
class OnboardingPageHeader;
class OnboardingViewModel;
class SpaceSetupPreview;

// The third page: how many Spaces were found and the three sample profiles the live demo applies
// while the user switches Spaces.
class OnboardingSpaceSetupPage final : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingSpaceSetupPage(OnboardingViewModel* viewModel, QWidget* parent = nullptr);

    OnboardingButton* primaryButton() const { return m_continue; }
    OnboardingPageHeader* header() const { return m_header; }
    OnboardingNotice* demoWarning() const { return m_warning; }
    void setAnimationPhase(double phase);

    static QString spaceSetupBodyText(int detectedRegularSpaceCount, bool demoRefused);

private:
    void refresh();

    OnboardingViewModel* m_viewModel;
    OnboardingPageHeader* m_header;
    OnboardingNotice* m_warning;
    OnboardingButton* m_continue;
    SpaceSetupPreview* m_preview;
};

} // namespace varnulo
