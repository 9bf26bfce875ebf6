#include "Onboarding/SpaceAutomationPreview.h"

#include "Onboarding/DesktopPreviewCard.h"
#include "Onboarding/OnboardingPalette.h"

#include <QPainter>

#include <array>

namespace varnulo {

namespace {

using P = OnboardingPalette;

DesktopPreviewCard cardAt(int index)
{
    switch (index) {
    case 0:
        return {QStringLiteral("Work"), P::cyan(), true, false};
    case 1:
        return {QStringLiteral("Writing"), P::indigo(), false, true};
    case 2:
        return {QStringLiteral("Present"), P::mint(), true, false};
    default:
        return {QStringLiteral("Actions"), P::purple(), true, true};
    }
}

} // namespace

SpaceAutomationPreview::SpaceAutomationPreview(QWidget* parent)
    : OnboardingIllustration(QSize(390, 390), QStringLiteral("Four Spaces, each with its own Dock and appearance"),
                             parent)
{
}

void SpaceAutomationPreview::paintEvent(QPaintEvent*)
{
    const double phase = animationPhase();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintPanel(painter, panel, 28, 0.06);

    const QPointF center = panel.center();
    const double sway = -16 + 32 * phase;
    // Highest index first: index 0 lies on top.
    for (int index = 3; index >= 0; --index) {
        const double scale = 1 - 0.045 * index;
        // The fan is centred as a whole: its middle lies half a step below and right of index 1.
        const QPointF cardCenter = center + QPointF(sway + (index - 1.5) * 28, (index - 1.5) * 28);
        painter.save();
        painter.translate(cardCenter);
        painter.scale(scale, scale);
        cardAt(index).paint(painter, QRectF(-135, -88, 270, 176), 1 - 0.15 * index);
        painter.restore();
    }
}

} // namespace varnulo
