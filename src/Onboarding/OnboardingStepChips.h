#pragma once

#include "Onboarding/OnboardingStep.h"

#include <QWidget>

namespace varnulo {

// The row of step chips above the page: where the user is in the flow. Not a control.
class OnboardingStepChips final : public QWidget {
    Q_OBJECT
public:
    enum class ChipState { current, completed, upcoming };

    explicit OnboardingStepChips(QWidget* parent = nullptr);

    void setStep(OnboardingStep step);
    OnboardingStep step() const { return m_step; }

    static QString title(OnboardingStep step);
    static ChipState chipState(OnboardingStep chip, OnboardingStep current);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OnboardingStep m_step = OnboardingStep::vision;
};

} // namespace varnulo
