#include "Onboarding/OnboardingLayer.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cmath>

namespace varnulo {

namespace {

// Where a layer lies on the device: the whole device pixel its origin falls in, what is left of
// the placement within that pixel, and the box of device pixels it covers around that origin.
struct DevicePlacement {
    QPoint origin;
    QTransform local;
    QRect box;
};

DevicePlacement devicePlacement(qreal devicePixelRatio, const QRectF& bounds, const QTransform& placement)
{
    const QTransform device = placement * QTransform::fromScale(devicePixelRatio, devicePixelRatio);
    // Rounded to 1/64 first, as the rasterizer does, so that the same place always gives the same
    // fraction, whatever rounding the arithmetic before left.
    const auto fixed = [](double value) { return std::round(value * 64.0) / 64.0; };
    const double dx = fixed(device.dx());
    const double dy = fixed(device.dy());
    const QPoint origin(static_cast<int>(std::floor(dx)), static_cast<int>(std::floor(dy)));
    const QTransform local(device.m11(), device.m12(), device.m21(), device.m22(), dx - origin.x(), dy - origin.y());
    return {origin, local, local.mapRect(bounds).toAlignedRect()};
}

void resetForPainting(QPainter& painter, const QWidget& widget)
{
    painter.setPen(QPen());
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHints(painter.renderHints(), false);
    painter.setFont(widget.font());
}

} // namespace

QRectF OnboardingLayer::area(const QWidget& widget, const QRectF& bounds, const QTransform& placement)
{
    const qreal ratio = widget.devicePixelRatioF();
    const DevicePlacement device = devicePlacement(ratio, bounds, placement);
    const QRect box = device.box.translated(device.origin);
    return QRectF(box.x() / ratio, box.y() / ratio, box.width() / ratio, box.height() / ratio);
}

void OnboardingLayer::setCaching(bool caching) { m_caching = caching; }

void OnboardingLayer::draw(QPainter& painter, const QWidget& widget, const QString& look, const QRectF& bounds,
                           const QTransform& placement, double opacity, const Paint& paint, bool opaque)
{
    if (!m_caching) {
        drawDirectly(painter, widget, placement, opacity, paint);
        return;
    }
    const qreal ratio = widget.devicePixelRatioF();
    const DevicePlacement device = devicePlacement(ratio, bounds, placement);
    const Key key{look, bounds, device.local, ratio, widget.palette().cacheKey(), widget.font().key()};
    if (m_key != key) {
        QPixmap pixmap(device.box.size());
        pixmap.setDevicePixelRatio(ratio);
        // An opaque picture stays without alpha, so it is copied rather than blended.
        pixmap.fill(opaque ? QColor(Qt::black) : QColor(Qt::transparent));
        {
            // At the widget's ratio, so that what adapts to it (the symbols) draws as on the widget.
            QPainter layer(&pixmap);
            resetForPainting(layer, widget);
            layer.setWorldTransform(device.local * QTransform::fromTranslate(-device.box.x(), -device.box.y())
                                    * QTransform::fromScale(1 / ratio, 1 / ratio));
            paint(layer);
        }
        m_pixmap = pixmap;
        m_key = key;
    }
    painter.save();
    painter.resetTransform();
    painter.setOpacity(painter.opacity() * opacity);
    const QPoint topLeft = device.origin + device.box.topLeft();
    painter.drawPixmap(QPointF(topLeft.x() / ratio, topLeft.y() / ratio), m_pixmap);
    painter.restore();
}

void OnboardingLayer::drawDirectly(QPainter& painter, const QWidget& widget, const QTransform& placement,
                                   double opacity, const Paint& paint) const
{
    painter.save();
    if (opacity >= 1.0) {
        resetForPainting(painter, widget);
        painter.setWorldTransform(placement);
        paint(painter);
    } else {
        // Opacity applies to the whole picture, not to each of its shapes.
        const qreal ratio = widget.devicePixelRatioF();
        QImage layer((QSizeF(widget.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        {
            QPainter layerPainter(&layer);
            resetForPainting(layerPainter, widget);
            layerPainter.setWorldTransform(placement);
            paint(layerPainter);
        }
        painter.resetTransform();
        painter.setOpacity(painter.opacity() * opacity);
        painter.drawImage(QPointF(0, 0), layer);
    }
    painter.restore();
}

} // namespace varnulo
