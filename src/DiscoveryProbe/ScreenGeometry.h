#pragma once

#include <QRectF>
#include <QString>

#include <optional>

namespace varnulo {

// Screen rectangles as the probe prints them, and the Dock and menu-bar guesses drawn from the
// main screen's frame and visible frame. Rectangles have their origin at the bottom left, y up.
class ScreenGeometry {
public:
    // Printed for a coordinate that is not a finite number in the signed 64-bit range.
    static constexpr auto invalidCoordinateToken = "invalid";
    static constexpr double hiddenDockThreshold = 25.0;

    // "x:<x> y:<y> w:<w> h:<h>" of the smallest whole-number rectangle that holds `rect`.
    static QString describeRect(const QRectF& rect);
    static QString dockHeuristic(const std::optional<QRectF>& frame, const std::optional<QRectF>& visibleFrame);
    static QString menuBarHeuristic(const std::optional<QRectF>& frame, const std::optional<QRectF>& visibleFrame);
    // Whole-number part, or the invalid token.
    static QString wholePart(double value);
};

} // namespace varnulo
