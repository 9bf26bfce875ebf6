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

    // Draws the card with its shadow at `opacity` (each shape at that opacity).
    void paint(QPainter& painter, const QRectF& rect, double opacity = 1.0) const;
    // What paint() covers for a card in `rect`: the card and its shadow.
    static QRectF paintedBounds(const QRectF& rect);
    // Names the card's look: two cards with the same look draw the same.
    QString look() const;

    // One step of a hand-over from one card to another in the same place: the first fades out
    // over the first half of the phase, the second fades in over the second, so that no still
    // ever shows two titles over each other.
    struct HandOverStep {
        bool second = false;
        double opacity = 1.0;

        friend bool operator==(const HandOverStep&, const HandOverStep&) = default;
    };
    static HandOverStep handOverStep(double phase);
};

} // namespace varnulo
