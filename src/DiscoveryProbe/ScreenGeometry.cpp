/*
 * Formats screen rectangles as whole-number text and derives Dock and menu-bar guesses from a
 * screen's frame and visible frame. Rectangles use bottom-left origin with y growing up, so
 * QRectF::top() is the lowest y. Every number passes through whole, which prints the invalid token
 * for NaN, infinities and values outside the signed 64-bit range instead of casting them.
 */
#include "DiscoveryProbe/ScreenGeometry.h"

#include <algorithm>
#include <cmath>

namespace varnulo {
namespace {

bool inSigned64Range(double value)
{
    return std::isfinite(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0;
}

// The value is cast as it stands, so callers must floor, ceil or truncate it first.
QString whole(double value)
{
    if (!inSigned64Range(value)) {
        return QLatin1String(ScreenGeometry::invalidCoordinateToken);
    }
    return QString::number(static_cast<qint64>(value));
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Truncates toward zero: -3.7 gives "-3", 70.9 gives "70".
QString ScreenGeometry::wholePart(double value)
{
    return whole(std::trunc(value));
}

QString ScreenGeometry::describeRect(const QRectF& rect)
{
    // Edges are floored outward and ceiled outward. For example, x 0.5, y 1.2, w 10.1, h 3 gives
    // left 0, bottom 1, right ceil(10.6) = 11, top ceil(4.2) = 5, printed as "x:0 y:1 w:11 h:4".
    const QRectF normal = rect.normalized();
    const double left = std::floor(normal.left());
    const double bottom = std::floor(normal.top());
    const double right = std::ceil(normal.left() + normal.width());
    const double top = std::ceil(normal.top() + normal.height());
    return QStringLiteral("x:") + whole(left) + QStringLiteral(" y:") + whole(bottom) + QStringLiteral(" w:")
        + whole(right - left) + QStringLiteral(" h:") + whole(top - bottom);
}

QString ScreenGeometry::dockHeuristic(const std::optional<QRectF>& frame, const std::optional<QRectF>& visibleFrame)
{
    if (!frame || !visibleFrame) {
        return QStringLiteral("no main screen");
    }
    const QRectF& f = *frame;
    const QRectF& v = *visibleFrame;
    // y grows upwards: top() is the minimum y.
    const double leftInset = v.left() - f.left();
    const double rightInset = (f.left() + f.width()) - (v.left() + v.width());
    const double bottomInset = v.top() - f.top();
    QString position;
    if (bottomInset >= leftInset && bottomInset >= rightInset) {
        position = QStringLiteral("bottom");
    } else if (leftInset < rightInset) {
        position = QStringLiteral("right");
    } else {
        position = QStringLiteral("left");
    }
    const double size = std::max({leftInset, rightInset, bottomInset});
    return QStringLiteral("position=") + position + QStringLiteral(" inferredSize=") + wholePart(size)
        + QStringLiteral(" hiddenGuess=") + flag(size < hiddenDockThreshold) + QStringLiteral(" frame=") + describeRect(f)
        + QStringLiteral(" visible=") + describeRect(v);
}

QString ScreenGeometry::menuBarHeuristic(const std::optional<QRectF>& frame, const std::optional<QRectF>& visibleFrame)
{
    if (!frame || !visibleFrame) {
        return QStringLiteral("no main screen");
    }
    // Frame top edge minus visible top edge. For frame height 900 and visible top at 875, this
    // gives 25. Only exactly 0 counts as hidden.
    const double height = (frame->top() + frame->height()) - (visibleFrame->top() + visibleFrame->height());
    return QStringLiteral("height=") + wholePart(height) + QStringLiteral(" hiddenGuess=") + flag(height == 0.0)
        + QStringLiteral(" frame=") + describeRect(*frame) + QStringLiteral(" visible=") + describeRect(*visibleFrame);
}

} // namespace varnulo
