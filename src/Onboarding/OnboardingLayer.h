#pragma once

#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>
#include <optional>

class QPainter;
class QWidget;

namespace varnulo {

// A part of an onboarding picture that does not change with the animation phase (the backdrop,
// a panel, a card with its shadow), kept as a picture in memory and copied to the screen at each
// frame. It is drawn again only when what it was drawn for changes: what it shows, its bounds,
// its scale and its position within a device pixel, the device pixel ratio, the widget's palette
// or font.
// Copies land on whole device pixels, so a moving part moves by whole device pixels.
class OnboardingLayer {
public:
    using Paint = std::function<void(QPainter&)>;

    struct Key {
        QString look;
        QRectF bounds;
        // The placement's scale and what is left of it within a device pixel.
        QTransform local;
        qreal devicePixelRatio = 1;
        qint64 paletteKey = 0;
        QString fontKey;

        friend bool operator==(const Key&, const Key&) = default;
    };

    // Draws what `paint` paints within `bounds` (its own logical coordinates), placed in `widget`
    // by `placement` (a translation and a scale), at `opacity` as a whole. `look` names what
    // `paint` shows; `opaque` says it covers its bounds completely.
    void draw(QPainter& painter, const QWidget& widget, const QString& look, const QRectF& bounds,
              const QTransform& placement, double opacity, const Paint& paint, bool opaque = false);

    // The area of `widget` (logical coordinates) that draw() covers with these bounds and placement.
    static QRectF area(const QWidget& widget, const QRectF& bounds, const QTransform& placement);

    // Off: every draw paints anew, straight onto the painter where it can (the reference look);
    // the picture held stays for when caching is on again.
    void setCaching(bool caching);
    bool isCaching() const { return m_caching; }

    // The key of the picture held, if any.
    const std::optional<Key>& key() const { return m_key; }
    const QPixmap& pixmap() const { return m_pixmap; }

private:
    void drawDirectly(QPainter& painter, const QWidget& widget, const QTransform& placement, double opacity,
                      const Paint& paint) const;

    bool m_caching = true;
    std::optional<Key> m_key;
    QPixmap m_pixmap;
};

} // namespace varnulo
