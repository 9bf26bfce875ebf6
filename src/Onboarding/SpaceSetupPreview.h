#pragma once

#include "Onboarding/OnboardingIllustration.h"

namespace varnulo {

// The Spaces page's illustration: a row of Space pills above the active desktop, which changes
// its look as the selected pill moves.
class SpaceSetupPreview final : public OnboardingIllustration {
    Q_OBJECT
public:
    explicit SpaceSetupPreview(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace varnulo
