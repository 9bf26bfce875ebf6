#include "Onboarding/OnboardingLayer.h"
#include "TestSupport.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

// A widget whose device pixel ratio the test chooses, as moving its window to another screen would.
class RatioWidget : public QWidget {
public:
    qreal ratio = 1;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        if (metric == PdmDevicePixelRatio) {
            return static_cast<int>(std::ceil(ratio));
        }
        if (metric == PdmDevicePixelRatioScaled) {
            return static_cast<int>(ratio * devicePixelRatioFScale());
        }
        return QWidget::metric(metric);
    }
};

// What a layer shows: the palette's window colour, a shape in a colour of its own (its look),
// text in the widget's font, antialiased edges everywhere.
struct Picture {
    QSizeF size{46, 28};
    QColor shapeColor{255, 255, 255, 140};

    QRectF bounds() const { return QRectF(QPointF(0, 0), size); }
    QString look() const { return shapeColor.name(QColor::HexArgb) + u"|"_s + QString::number(size.width()); }
    OnboardingLayer::Paint paint(const QWidget& widget) const
    {
        return [this, &widget](QPainter& painter) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(widget.palette().color(QPalette::Window));
            painter.drawRoundedRect(bounds().adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
            painter.setBrush(shapeColor);
            painter.drawEllipse(QRectF(size.width() / 4, 3.3, size.width() / 2, size.height() - 7));
            // Text as a shape: glyphs placed at a fraction of a pixel are snapped to whole pixels
            // differently on a layer and on the screen.
            QPainterPath text;
            text.addText(QPointF(3, size.height() - 6), widget.font(), u"Ag"_s);
            painter.fillPath(text, QColor(20, 30, 40));
        };
    }
};

QImage target(const QWidget& widget)
{
    const qreal ratio = widget.devicePixelRatioF();
    QImage image((QSizeF(160, 110) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    QLinearGradient ground(0, 0, 160, 110);
    ground.setColorAt(0, QColor(12, 40, 70));
    ground.setColorAt(1, QColor(200, 120, 30));
    painter.fillRect(QRectF(0, 0, 160, 110), ground);
    return image;
}

// The largest difference of one colour channel between two pictures of the same size.
int largestDifference(const QImage& first, const QImage& second)
{
    if (first.size() != second.size()) {
        return 256;
    }
    const QImage a = first.convertToFormat(QImage::Format_ARGB32);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max({largest, std::abs(qRed(lineA[x]) - qRed(lineB[x])),
                                std::abs(qGreen(lineA[x]) - qGreen(lineB[x])),
                                std::abs(qBlue(lineA[x]) - qBlue(lineB[x]))});
        }
    }
    return largest;
}

// Rounding of translucent shapes blended in 8 bits, never a shape in the wrong place or of the
// wrong colour.
constexpr int tolerance = 6;

struct Scene {
    RatioWidget widget;
    Picture picture;
    QTransform placement = QTransform::fromTranslate(20, 30);
    double opacity = 1.0;

    QImage drawnThrough(OnboardingLayer& layer) const
    {
        QImage image = target(widget);
        QPainter painter(&image);
        layer.draw(painter, widget, picture.look(), picture.bounds(), placement, opacity, picture.paint(widget));
        return image;
    }
    QImage reference() const
    {
        OnboardingLayer direct;
        direct.setCaching(false);
        return drawnThrough(direct);
    }
};

// A layer is drawn again whenever what it shows could differ, and kept otherwise: a seeded
// random walk over every trigger, each picture compared with one painted from scratch.
TEST(OnboardingLayer, AlwaysShowsWhatAFreshPaintShowsAndKeepsItsPictureOnlyWhileNothingChanged)
{
    const quint32 seed = 47011;
    SCOPED_TRACE(seed);
    QRandomGenerator random(seed);
    Scene scene;
    OnboardingLayer layer;
    ASSERT_LE(largestDifference(scene.drawnThrough(layer), scene.reference()), tolerance);

    enum Step { wholePixels, fraction, scale, opacity, ratio, palette, font, look, size, stepCount };
    for (int round = 0; round < 300; ++round) {
        const auto step = static_cast<Step>(random.bounded(int(stepCount)));
        SCOPED_TRACE(testing::Message() << "round " << round << ", step " << step);
        const qint64 before = layer.pixmap().cacheKey();
        switch (step) {
        case wholePixels:
            scene.placement *= QTransform::fromTranslate(random.bounded(-6, 7) / scene.widget.ratio,
                                                         random.bounded(-6, 7) / scene.widget.ratio);
            break;
        case fraction:
            scene.placement = QTransform::fromTranslate(20 + random.bounded(64) / 64.0, 30 + random.bounded(64) / 64.0)
                                  .scale(scene.placement.m11(), scene.placement.m22());
            break;
        case scale: {
            const double factor = 0.85 + 0.05 * random.bounded(4);
            scene.placement = QTransform::fromTranslate(scene.placement.dx(), scene.placement.dy()).scale(factor, factor);
            break;
        }
        case opacity:
            scene.opacity = random.bounded(1, 11) / 10.0;
            break;
        case ratio:
            scene.widget.ratio = std::array{1.0, 2.0, 1.5}.at(random.bounded(3));
            break;
        case palette:
            {
            const QColor color = QColor::fromRgb(random.generate() | 0xff000000);
            scene.widget.setPalette(QPalette(color, color));
            break;
        }
            break;
        case font: {
            QFont font = scene.widget.font();
            font.setPixelSize(random.bounded(9, 16));
            scene.widget.setFont(font);
            break;
        }
        case look:
            scene.picture.shapeColor = QColor::fromRgba(random.generate());
            break;
        case size:
            scene.picture.size = QSizeF(random.bounded(30, 60), random.bounded(20, 40));
            break;
        case stepCount:
            break;
        }
        ASSERT_LE(largestDifference(scene.drawnThrough(layer), scene.reference()), tolerance);
        if (step == wholePixels || step == opacity) {
            // Moving by whole device pixels or fading redraws nothing.
            EXPECT_EQ(layer.pixmap().cacheKey(), before);
        }
    }
}

// The same picture where the widget's palette changes between light and dark: never the old one.
TEST(OnboardingLayer, FollowsTheLightAndDarkPalette)
{
    Scene scene;
    OnboardingLayer layer;
    for (const QColor& window : {QColor(240, 240, 240), QColor(30, 30, 30), QColor(240, 240, 240)}) {
        SCOPED_TRACE(window.name().toStdString());
        scene.widget.setPalette(QPalette(window, window));
        const QImage drawn = scene.drawnThrough(layer);
        EXPECT_LE(largestDifference(drawn, scene.reference()), tolerance);
        // The rounded rectangle's middle shows the palette's colour (the ellipse leaves its corner).
        EXPECT_EQ(drawn.pixelColor(QPointF(QPointF(20 + 4, 30 + 14) * scene.widget.ratio).toPoint()), window);
    }
}

} // namespace
} // namespace varnulo
