#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace varnulo {

// A miniature desktop: tinted background, title bar, two windows and the Dock (or the thin bar of
// a hidden Dock). Its size comes from the caller.
class DesktopPreviewCard {
public:
    QString title;
    QColor tint;
    bool dockVisible = true;
    bool darkAppearance = false;

    // Draws the card with its shadow at `opacity`.
    void paint(QPainter& painter, const QRectF& rect, double opacity = 1.0) const;
};

} // namespace varnulo
