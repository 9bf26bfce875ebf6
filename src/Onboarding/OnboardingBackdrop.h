#pragma once

#include <QRectF>

class QPainter;

namespace varnulo {

// The onboarding window's background: a dark diagonal gradient with a cyan glow at the top
// right and an indigo glow at the bottom left.
class OnboardingBackdrop {
public:
    static void paint(QPainter& painter, const QRectF& rect);
};

} // namespace varnulo
