#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace varnulo {

// The small symbols of the onboarding window, drawn as vector shapes so they stay sharp at
// every size and take any colour.
class OnboardingSymbol {
public:
    enum class Kind {
        circle,
        circleFill,
        checkmarkCircleFill,
        checkmark,
        exclamationmark,
        questionmark,
        exclamationmarkTriangle,
        arrowRight,
        arrowUpForwardApp,
        lock,
        lockFill,
        lockShield,
        checkmarkShieldFill,
        dockRectangle,
        menubarRectangle,
        circleLeftHalfFilled,
        moonFill,
        terminal,
        rectangle3Group,
        sliderHorizontal3,
    };

    // Draws the symbol centred in `bounds`, as large as fits a square.
    static void paint(QPainter& painter, const QRectF& bounds, Kind kind, const QColor& color);
    // The symbol as a button or label icon, for the normal and the disabled state.
    static QIcon icon(Kind kind, const QColor& color, int size = 16);

private:
    // On the 24 × 24 grid.
    static void drawShape(QPainter& painter, Kind kind, const QColor& color);
};

} // namespace varnulo
