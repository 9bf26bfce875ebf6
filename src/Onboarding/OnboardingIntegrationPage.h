#pragma once

#include "Support/TaskHandle.h"

#include <QWidget>

#include <optional>

namespace varnulo {

class IntegrationPreview;
class OnboardingButton;
class OnboardingNotice;
class OnboardingPermissionCard;
class OnboardingViewModel;

// The second page: both permissions with a request button each, checked again every second
// while the page is shown; it moves on by itself once both are granted.
class OnboardingIntegrationPage final : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingIntegrationPage(OnboardingViewModel* viewModel, QWidget* parent = nullptr);
    ~OnboardingIntegrationPage() override;

    OnboardingButton* primaryButton() const { return m_primary; }
    OnboardingPermissionCard* accessibilityCard() const { return m_accessibility; }
    OnboardingPermissionCard* automationCard() const { return m_automation; }
    OnboardingNotice* capabilityNotice() const { return m_capability; }
    QWidget* continueWithoutPermissionsOffer() const { return m_offer; }
    OnboardingButton* continueWithoutPermissionsButton() const { return m_continueAnyway; }
    void setAnimationPhase(double phase);

    // The page's poll runs while it is on screen on its step.
    void setPolling(bool polling);
    bool isPolling() const { return m_poll && m_poll->isRunning(); }

    static QString continueWithoutPermissionsText();

private:
    void refresh();

    OnboardingViewModel* m_viewModel;
    OnboardingPermissionCard* m_accessibility;
    OnboardingPermissionCard* m_automation;
    OnboardingNotice* m_capability;
    QWidget* m_offer;
    OnboardingButton* m_continueAnyway;
    OnboardingButton* m_primary;
    IntegrationPreview* m_preview;
    std::optional<TaskHandle> m_poll;
};

} // namespace varnulo
