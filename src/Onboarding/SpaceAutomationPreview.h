#pragma once

#include "Onboarding/OnboardingIllustration.h"

namespace varnulo {

// The vision and ready pages' illustration: a fanned stack of four miniature desktops that slides
// sideways with the animation phase.
class SpaceAutomationPreview final : public OnboardingIllustration {
    Q_OBJECT
public:
    explicit SpaceAutomationPreview(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace varnulo
