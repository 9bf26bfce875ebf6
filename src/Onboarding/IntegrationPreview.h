#pragma once

#include "Onboarding/OnboardingIllustration.h"

namespace varnulo {

// The integration page's illustration: one desktop whose Dock, menu bar and appearance follow the
// animation phase, with the three values spelled out below it.
class IntegrationPreview final : public OnboardingIllustration {
    Q_OBJECT
public:
    explicit IntegrationPreview(QWidget* parent = nullptr);

protected:
    QRectF changedArea(double from, double to) const override;
    void paintFrame(QPainter& painter, const QRect& area) override;

private:
    QRectF content() const;
    QRectF cardRect() const;
    QRectF rowRect(int index) const;
};

} // namespace varnulo
