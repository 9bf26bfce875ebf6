#pragma once

#include "Onboarding/OnboardingIllustration.h"

#include <QTransform>

namespace varnulo {

// The vision and ready pages' illustration: a fanned stack of four miniature desktops that slides
// sideways with the animation phase.
class SpaceAutomationPreview final : public OnboardingIllustration {
    Q_OBJECT
public:
    explicit SpaceAutomationPreview(QWidget* parent = nullptr);

protected:
    QRectF changedArea(double from, double to) const override;
    void paintFrame(QPainter& painter, const QRect& area) override;

private:
    QRectF panel() const;
    double sway(double phase) const;
    QTransform placement(int index, double phase) const;
};

} // namespace varnulo
