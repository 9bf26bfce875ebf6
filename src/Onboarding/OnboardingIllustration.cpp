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

} // namespace varnulo
