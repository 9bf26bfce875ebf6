/*
 * Paints a rounded panel whose fill and outline colours are worked out from the widget's palette
 * on each paint through two callbacks. The setters swap a callback and schedule a repaint.
 * materialCard builds the usual card from SettingsStyle's material and outline colours.
 */
#include "Settings/SettingsCard.h"

#include "Settings/SettingsStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace varnulo {

SettingsCard::SettingsCard(int cornerRadius, ColorOf fill, ColorOf border, QWidget* parent)
    : QFrame(parent)
    , m_cornerRadius(cornerRadius)
    , m_fill(std::move(fill))
    , m_border(std::move(border))
{
    setFrameShape(QFrame::NoFrame);
}

SettingsCard* SettingsCard::materialCard(int cornerRadius, double outlineOpacity, QWidget* parent)
{
    // The opacity is captured by value, so the outline callback keeps working after this call
    // returns.
    return new SettingsCard(
        cornerRadius, [](const QPalette& palette) { return SettingsStyle::material(palette); },
        [outlineOpacity](const QPalette& palette) { return SettingsStyle::outline(palette, outlineOpacity); },
        parent);
}

void SettingsCard::setFill(ColorOf fill)
{
    m_fill = std::move(fill);
    update();
}

void SettingsCard::setBorder(ColorOf border)
{
    m_border = std::move(border);
    update();
}

void SettingsCard::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel, so the one-pixel pen, centred on the path, lands fully inside the
    // widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, m_cornerRadius, m_cornerRadius);
    // An empty callback skips that layer, so a card can have a fill without an outline, or the
    // reverse.
    if (m_fill) {
        painter.fillPath(path, m_fill(palette()));
    }
    if (m_border) {
        painter.setPen(QPen(m_border(palette()), 1.0));
        painter.drawPath(path);
    }
    QFrame::paintEvent(event);
}

} // namespace varnulo
