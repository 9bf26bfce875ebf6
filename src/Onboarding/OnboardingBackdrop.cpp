/*
 * Paints the onboarding background inside a clip: a dark diagonal gradient with three stops, and
 * two radial glows placed relative to opposite corners.
 */
#include "Onboarding/OnboardingBackdrop.h"

#include "Onboarding/OnboardingPalette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace varnulo {

namespace {

using P = OnboardingPalette;

void glow(QPainter& painter, const QPointF& center, const QColor& color, double startRadius, double endRadius)
{
    QRadialGradient gradient(center, endRadius);
    gradient.setColorAt(0, color);
    // The full colour holds out to startRadius, then fades to transparent at endRadius. With 10
    // and 280, the solid core is about 0.036 of the radius.
    gradient.setColorAt(startRadius / endRadius, color);
    gradient.setColorAt(1, P::withOpacity(color, 0.0));
    painter.fillRect(QRectF(center.x() - endRadius, center.y() - endRadius, 2 * endRadius, 2 * endRadius), gradient);
}

} // namespace

void OnboardingBackdrop::paint(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.setClipRect(rect);
    QLinearGradient base(rect.topLeft(), rect.bottomRight());
    base.setColorAt(0, P::srgb(0.04, 0.05, 0.07));
    base.setColorAt(0.5, P::srgb(0.08, 0.10, 0.14));
    base.setColorAt(1, P::srgb(0.03, 0.08, 0.10));
    painter.fillRect(rect, base);
    // Each glow sits in its frame at a corner, moved out past the edge.
    const QPointF cyanCenter(rect.right() - 560.0 / 2 + 150, rect.top() + 420.0 / 2 - 160);
    glow(painter, cyanCenter, P::withOpacity(P::cyan(), 0.2), 10, 280);
    const QPointF indigoCenter(rect.left() + 500.0 / 2 - 170, rect.bottom() - 360.0 / 2 + 120);
    glow(painter, indigoCenter, P::withOpacity(P::indigo(), 0.18), 10, 260);
    painter.restore();
}

} // namespace varnulo
