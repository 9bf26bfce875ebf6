/*
 * Draws a fanned stack of four miniature desktop cards that slides sideways with the animation
 * phase. Each card has a fixed label, colour and flags from cardAt, and each step of index lowers
 * its opacity by 0.15 and its scale by 0.045. Every card is drawn through its own layer under a
 * key built from its look and opacity, so a new phase only changes its placement. changedArea
 * reports the union of each card's old and new placements, or an empty rectangle when the rounded
 * sway has not changed, so only that region is repainted.
 */
#include "Onboarding/SpaceAutomationPreview.h"

#include "Onboarding/DesktopPreviewCard.h"
#include "Onboarding/OnboardingPalette.h"

#include <QPainter>

#include <cmath>

namespace varnulo {

namespace {

using P = OnboardingPalette;

constexpr int cardCount = 4;
// Centred on the origin, so the translation in placement puts the card's centre exactly at the
// computed point.
const QRectF cardRect(-135, -88, 270, 176);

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

// Index 0 is drawn at 1.0 and index 3, the back card, at 0.55.
double opacityAt(int index) { return 1 - 0.15 * index; }

} // namespace

SpaceAutomationPreview::SpaceAutomationPreview(QWidget* parent)
    : OnboardingIllustration(QSize(390, 390), QStringLiteral("Four Spaces, each with its own Dock and appearance"),
                             parent)
{
}

QRectF SpaceAutomationPreview::panel() const { return QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5); }

double SpaceAutomationPreview::sway(double phase) const
{
    // Whole device pixels: the cards are copied, never resampled.
    const double ratio = devicePixelRatioF();
    // Phase 0 gives -16 and phase 1 gives +16; at ratio 2, phase 0.3 gives -6.4, which becomes
    // -12.8 device pixels, rounds to -13 and returns -6.5.
    return std::round((-16 + 32 * phase) * ratio) / ratio;
}

QTransform SpaceAutomationPreview::placement(int index, double phase) const
{
    // The fan is centred as a whole: its middle lies half a step below and right of index 1.
    const QPointF cardCenter = panel().center() + QPointF(sway(phase) + (index - 1.5) * 28, (index - 1.5) * 28);
    const double scale = 1 - 0.045 * index;
    return QTransform::fromTranslate(cardCenter.x(), cardCenter.y()).scale(scale, scale);
}

QRectF SpaceAutomationPreview::changedArea(double from, double to) const
{
    // Many neighbouring phases round to the same sway, and these frames leave every pixel
    // unchanged.
    if (sway(from) == sway(to)) {
        return {};
    }
    QRectF changed;
    for (int index = 0; index < cardCount; ++index) {
        const QRectF bounds = DesktopPreviewCard::paintedBounds(cardRect);
        // Both placements are included, so the old position is erased in the same repaint that
        // draws the new one.
        changed |= OnboardingLayer::area(*this, bounds, placement(index, from));
        changed |= OnboardingLayer::area(*this, bounds, placement(index, to));
    }
    return changed;
}

void SpaceAutomationPreview::paintFrame(QPainter& painter, const QRect&)
{
    drawStill(painter, panel(), 28, 0.06);
    const double phase = animationPhase();
    // Highest index first: index 0 lies on top.
    for (int index = cardCount - 1; index >= 0; --index) {
        const DesktopPreviewCard card = cardAt(index);
        const double opacity = opacityAt(index);
        // Each shape of a card at the card's opacity, kept so in the layer.
        layer(index + 1).draw(painter, *this, card.look() + QString::number(opacity),
                              DesktopPreviewCard::paintedBounds(cardRect), placement(index, phase), 1.0,
                              [&](QPainter& cardPainter) { card.paint(cardPainter, cardRect, opacity); });
    }
}

} // namespace varnulo
