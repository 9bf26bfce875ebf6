#include "Onboarding/OnboardingIllustration.h"

#include "Onboarding/OnboardingPalette.h"

#include <QPainter>

namespace varnulo {

OnboardingIllustration::OnboardingIllustration(QSize size, const QString& accessibleName, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    setFixedSize(size);
    setAccessibleName(accessibleName);
}

void OnboardingIllustration::setAnimationPhase(double phase)
{
    if (phase != m_phase) {
        m_phase = phase;
        update();
    }
}

void OnboardingIllustration::paintPanel(QPainter& painter, const QRectF& panel, double radius, double fillOpacity)
{
    painter.setPen(QPen(OnboardingPalette::white(0.1), 1));
    painter.setBrush(OnboardingPalette::white(fillOpacity));
    painter.drawRoundedRect(panel, radius, radius);
}

QRectF OnboardingIllustration::paintCentredPanel(QPainter& painter, double contentHeight, double padding) const
{
    const double panelHeight = contentHeight + 2 * padding;
    const QRectF panel(0.5, (height() - panelHeight) / 2, width() - 1.0, panelHeight);
    paintPanel(painter, panel, 18, 0.065);
    return panel.adjusted(padding, padding, -padding, -padding);
}

} // namespace varnulo
