/*
 * Draws the onboarding symbols as vector shapes on a 24-unit grid. paint renders a shape into an
 * offscreen transparent image, sized to the largest square that fits the bounds times the device
 * pixel ratio. It scales the grid onto that image and draws the image centred in the bounds.
 * drawShape has one case per Kind. Several shapes erase parts of what they just drew using the
 * Clear composition mode, which is why they are rendered on their own layer. icon builds a QIcon
 * from two such renders: one at full colour and one faded for the disabled state.
 */
#include "Onboarding/OnboardingSymbol.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace varnulo {

namespace {

// Every symbol is drawn on a 24 × 24 grid.
constexpr double grid = 24.0;

// Round caps and joins soften stroke ends; the width is in grid units and is scaled with the
// shape.
QPen strokePen(const QColor& color, double width = 2.0)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// This one check path serves as the plain checkmark and as the cut-out in the filled circle and
// shield.
void checkStroke(QPainter& p, const QColor& color, double width = 2.4)
{
    p.setPen(strokePen(color, width));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(6.5, 12.5);
    path.lineTo(10.5, 16.5);
    path.lineTo(17.5, 8.0);
    p.drawPath(path);
}

void lockShape(QPainter& p, const QColor& color, bool filled)
{
    p.setPen(strokePen(color, 2.0));
    p.setBrush(Qt::NoBrush);
    // Qt angles are in sixteenths of a degree, so 0 to 180 * 16 is the upper half of the 8 × 10
    // ellipse: the shackle's bow. The two lines below are its legs.
    p.drawArc(QRectF(8, 3.5, 8, 10), 0, 180 * 16);
    p.drawLine(QPointF(8, 8.5), QPointF(8, 11));
    p.drawLine(QPointF(16, 8.5), QPointF(16, 11));
    p.setBrush(filled ? QBrush(color) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(QRectF(5.5, 11, 13, 10), 2, 2);
    // Only the outline lock gets the keyhole line; on the filled body it would vanish in the fill.
    if (!filled) {
        p.drawLine(QPointF(12, 14.5), QPointF(12, 17.5));
    }
}

// Starts at the top point, goes to the right shoulder, and curves down to the bottom point and
// back up to the left shoulder.
QPainterPath shieldPath()
{
    QPainterPath path;
    path.moveTo(12, 2.5);
    path.lineTo(20, 5.5);
    path.cubicTo(20, 13, 17, 18.5, 12, 21.5);
    path.cubicTo(7, 18.5, 4, 13, 4, 5.5);
    path.closeSubpath();
    return path;
}

} // namespace

void OnboardingSymbol::paint(QPainter& painter, const QRectF& bounds, Kind kind, const QColor& color)
{
    // Example: bounds of 10 × 20 give a 10-unit square.
    const double side = std::min(bounds.width(), bounds.height());
    // Empty or negative bounds draw nothing and never build a zero-sized image.
    if (side <= 0) {
        return;
    }
    // Drawn on a layer of its own: the cut-out parts must show what lies below, not clear it.
    const qreal ratio = std::max<qreal>(1.0, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    // Example: side 10 at ratio 2 gives a 20-pixel layer; side 10.5 at ratio 1 rounds up to 11
    // pixels.
    const int pixels = static_cast<int>(std::ceil(side * ratio));
    QImage layer(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared to transparent before drawing.
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        // Maps the 24-unit grid onto the pixel square; for 20 pixels, one unit is about 0.83
        // pixels.
        p.scale(pixels / grid, pixels / grid);
        drawShape(p, kind, color);
    }
    // With its ratio set, the 20-pixel layer covers 10 logical units when drawn.
    layer.setDevicePixelRatio(ratio);
    // Example: bounds (0, 0, 10, 20) have centre (5, 10), so the 10-unit square starts at (0, 5).
    painter.drawImage(QPointF(bounds.center().x() - side / 2, bounds.center().y() - side / 2), layer);
}

void OnboardingSymbol::drawShape(QPainter& p, Kind kind, const QColor& color)
{
    // Under CompositionMode_Clear, every pixel a cut-out covers becomes fully transparent whatever
    // its colour.
    const QColor cutout = Qt::transparent;

    switch (kind) {
    case Kind::circle:
        p.setPen(strokePen(color, 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(4, 4, 16, 16));
        break;
    case Kind::circleFill:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(3, 3, 18, 18));
        break;
    case Kind::checkmarkCircleFill: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(2, 2, 20, 20));
        // The Clear mode is left set at the end of the case; in paint the painter ends right after
        // drawShape.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        checkStroke(p, cutout, 2.6);
        break;
    }
    case Kind::checkmark:
        checkStroke(p, color, 3.0);
        break;
    case Kind::exclamationmark:
        p.setPen(strokePen(color, 3.0));
        p.drawLine(QPointF(12, 4.5), QPointF(12, 14));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 19.2), 1.9, 1.9);
        break;
    case Kind::questionmark: {
        p.setPen(strokePen(color, 2.8));
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(7.5, 8.5);
        path.cubicTo(7.5, 4.5, 16.5, 4, 16.5, 8.5);
        path.cubicTo(16.5, 11.5, 12, 11.5, 12, 15);
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 19.5), 1.8, 1.8);
        break;
    }
    case Kind::exclamationmarkTriangle: {
        QPainterPath triangle;
        triangle.moveTo(12, 2.5);
        triangle.lineTo(22, 20.5);
        triangle.lineTo(2, 20.5);
        triangle.closeSubpath();
        p.setPen(strokePen(color, 1.6));
        p.setBrush(color);
        p.drawPath(triangle);
        // The exclamation bar and dot are erased from the filled triangle, so whatever lies below
        // shows through them.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(strokePen(cutout, 2.2));
        p.drawLine(QPointF(12, 8.5), QPointF(12, 13.5));
        p.setPen(Qt::NoPen);
        p.setBrush(cutout);
        p.drawEllipse(QPointF(12, 17), 1.4, 1.4);
        break;
    }
    case Kind::arrowRight:
        p.setPen(strokePen(color, 2.4));
        p.drawLine(QPointF(4.5, 12), QPointF(19, 12));
        p.drawLine(QPointF(13, 6), QPointF(19, 12));
        p.drawLine(QPointF(13, 18), QPointF(19, 12));
        break;
    case Kind::arrowUpForwardApp:
        p.setPen(strokePen(color, 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(3.5, 5.5, 15, 15), 3.5, 3.5);
        // Clears the top-right corner of the box outline, then returns to SourceOver so the arrow
        // is drawn over the gap instead of erasing more.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(Qt::NoPen);
        p.setBrush(cutout);
        p.drawRect(QRectF(11, 2, 11, 11));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(strokePen(color, 2.0));
        p.drawLine(QPointF(10, 14), QPointF(20, 4));
        p.drawLine(QPointF(13.5, 4), QPointF(20, 4));
        p.drawLine(QPointF(20, 4), QPointF(20, 10.5));
        break;
    case Kind::lock:
        lockShape(p, color, false);
        break;
    case Kind::lockFill:
        lockShape(p, color, true);
        break;
    case Kind::lockShield: {
        p.setPen(strokePen(color, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shieldPath());
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(8.5, 11, 7, 5.5), 1, 1);
        p.setPen(strokePen(color, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(9.7, 7.5, 4.6, 6), 0, 180 * 16);
        break;
    }
    case Kind::checkmarkShieldFill:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(shieldPath());
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        checkStroke(p, cutout, 2.4);
        break;
    case Kind::dockRectangle:
        p.setPen(strokePen(color, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(7, 15, 10, 2.5), 1.2, 1.2);
        break;
    case Kind::menubarRectangle:
        p.setPen(strokePen(color, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRect(QRectF(3.9, 4.9, 16.2, 3.4));
        break;
    case Kind::circleLeftHalfFilled:
        p.setPen(strokePen(color, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(3.5, 3.5, 17, 17));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // Starts at 90° (the top) and sweeps 180° counter-clockwise, filling the left half of the
        // circle.
        p.drawPie(QRectF(3.5, 3.5, 17, 17), 90 * 16, 180 * 16);
        break;
    case Kind::moonFill: {
        QPainterPath moon;
        moon.addEllipse(QRectF(3.5, 3.5, 17, 17));
        QPainterPath bite;
        bite.addEllipse(QRectF(9.5, 0.5, 15, 15));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // A disc minus a circle offset toward the upper right leaves a crescent.
        p.drawPath(moon.subtracted(bite));
        break;
    }
    case Kind::terminal:
        p.setPen(strokePen(color, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(2.5, 4, 19, 16), 3, 3);
        p.setPen(strokePen(color, 2.0));
        p.drawLine(QPointF(6.5, 9), QPointF(9.5, 12));
        p.drawLine(QPointF(9.5, 12), QPointF(6.5, 15));
        p.drawLine(QPointF(11.5, 15.5), QPointF(16.5, 15.5));
        break;
    case Kind::rectangle3Group:
        p.setPen(strokePen(color, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(2.5, 4, 8.5, 16), 2, 2);
        p.drawRoundedRect(QRectF(13, 4, 8.5, 7), 2, 2);
        p.drawRoundedRect(QRectF(13, 13, 8.5, 7), 2, 2);
        break;
    case Kind::sliderHorizontal3:
        p.setPen(strokePen(color, 1.8));
        // Three lines at y 6, 12 and 18, each with a knob at a different x.
        for (const double y : {6.0, 12.0, 18.0}) {
            p.drawLine(QPointF(3, y), QPointF(21, y));
        }
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(15, 6), 2.6, 2.6);
        p.drawEllipse(QPointF(8, 12), 2.6, 2.6);
        p.drawEllipse(QPointF(17, 18), 2.6, 2.6);
        break;
    }
}

QIcon OnboardingSymbol::icon(Kind kind, const QColor& color, int size)
{
    // Uses the application's ratio, not that of a given screen, and falls back to 1 without a
    // QGuiApplication.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QIcon icon;
    const auto render = [&](const QColor& tint) {
        // The pixmap has size × ratio physical pixels. With its ratio set, paint sees a size ×
        // size logical area and takes its layer resolution from the pixmap.
        QPixmap pixmap(QSize(size, size) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(painter, QRectF(0, 0, size, size), kind, tint);
        return pixmap;
    };
    icon.addPixmap(render(color), QIcon::Normal);
    QColor faded = color;
    // Example: an opaque colour gives the disabled pixmap an alpha of 0.45.
    faded.setAlphaF(color.alphaF() * 0.45f);
    icon.addPixmap(render(faded), QIcon::Disabled);
    return icon;
}

} // namespace varnulo
