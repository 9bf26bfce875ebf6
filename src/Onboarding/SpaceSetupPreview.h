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
    QRectF changedArea(double from, double to) const override;
    void paintFrame(QPainter& painter, const QRect& area) override;

private:
    QRectF content() const;
    QRectF pillRow() const;
    QRectF cardRect() const;
};

} // namespace varnulo
