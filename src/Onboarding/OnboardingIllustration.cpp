/*
 * Base for the animated onboarding pictures. setAnimationPhase stores the phase and schedules a
 * repaint of only the area the subclass's changedArea reports. Those areas are merged into one
 * pending rectangle until paintEvent clears it and hands the area to paintFrame. Layers are
 * created on demand by index and follow the widget's caching switch. drawStill and drawCard send
 * the panel and the cards through these layers, so a frame copies them instead of painting them
 * again.
 */
#include "Onboarding/OnboardingIllustration.h"

#include "Onboarding/DesktopPreviewCard.h"
#include "Onboarding/OnboardingPalette.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace varnulo {

OnboardingIllustration::OnboardingIllustration(QSize size, const QString& accessibleName, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    setFixedSize(size);
    setAccessibleName(accessibleName);
}

void OnboardingIllustration::setAnimationPhase(double phase)
{
    // An unchanged phase schedules nothing.
    if (phase == m_phase) {
        return;
    }
    const double previous = m_phase;
    m_phase = phase;
    // A page that is not shown is drawn whole when it is.
    if (!isVisible()) {
        return;
    }
    // Clipped to the widget so areas reported outside it are dropped; toAlignedRect rounds
    // outward, so pixels that are only partly covered are redrawn too.
    const QRect changed = changedArea(previous, phase).toAlignedRect() & rect();
    if (!changed.isEmpty()) {
        // One rectangle for everything still to draw: a single rectangle is copied fastest.
        m_pendingUpdate |= changed;
        // The union grows until paintEvent resets it: a pending (0,0,10,10) plus a changed
        // (20,0,10,10) schedules (0,0,30,10).
        update(m_pendingUpdate);
    }
}

void OnboardingIllustration::setLayerCaching(bool caching)
{
    m_layerCaching = caching;
    // Layers that already exist switch now; any layer created later picks up the setting in
    // layer().
    for (auto& [index, each] : m_layers) {
        each.setCaching(caching);
    }
    // The whole widget, since every layer now draws by the other path.
    update();
}

OnboardingLayer& OnboardingIllustration::layer(int index)
{
    // try_emplace creates a layer only for a new index; the reference stays valid because std::map
    // entries do not move when others are added.
    auto [found, added] = m_layers.try_emplace(index);
    if (added) {
        found->second.setCaching(m_layerCaching);
    }
    return found->second;
}

void OnboardingIllustration::paintEvent(QPaintEvent* event)
{
    // Cleared before painting, so any area reported from here on starts a new union.
    m_pendingUpdate = QRect();
    QPainter painter(this);
    paintFrame(painter, event->rect());
}

void OnboardingIllustration::paintPanel(QPainter& painter, const QRectF& panel, double radius, double fillOpacity)
{
    painter.setPen(QPen(OnboardingPalette::white(0.1), 1));
    painter.setBrush(OnboardingPalette::white(fillOpacity));
    painter.drawRoundedRect(panel, radius, radius);
}

QRectF OnboardingIllustration::centredPanel(double contentHeight, double padding) const
{
    const double panelHeight = contentHeight + 2 * padding;
    // Example: height 200, content 120, padding 10 gives a panel 140 high at y 30; the 0.5 x
    // offset and width - 1 keep the 1 px border inside the widget.
    return QRectF(0.5, (height() - panelHeight) / 2, width() - 1.0, panelHeight);
}

void OnboardingIllustration::drawStill(QPainter& painter, const QRectF& panel, double radius, double fillOpacity,
                                       const OnboardingLayer::Paint& extra)
{
    // The key holds the look "still", the widget's rect and no placement, so the cached panel is
    // painted again only when the size, pixel ratio, palette or font changes.
    layer(0).draw(painter, *this, QStringLiteral("still"), rect(), QTransform(), 1.0,
                  [&](QPainter& still) {
                      still.setRenderHint(QPainter::Antialiasing);
                      paintPanel(still, panel, radius, fillOpacity);
                      if (extra) {
                          extra(still);
                      }
                  });
}

double OnboardingIllustration::inScreenSteps(double value)
{
    // Example: 0.5 gives round(127.5) = 128, so 128/255; values outside 0 to 1 are clamped first.
    return std::round(std::clamp(value, 0.0, 1.0) * 255.0) / 255.0;
}

void OnboardingIllustration::drawCard(QPainter& painter, int index, const DesktopPreviewCard& card, const QRectF& rect,
                                      double opacity)
{
    // Opacity is applied only when the cached picture is copied, so a change in opacity alone does
    // not repaint the card.
    layer(index).draw(painter, *this, card.look(), DesktopPreviewCard::paintedBounds(rect), QTransform(), opacity,
                      [&](QPainter& cardPainter) { card.paint(cardPainter, rect); });
}

QRectF OnboardingIllustration::cardArea(const QRectF& rect) const
{
    // Uses the same bounds and placement as drawCard, so the result matches what drawCard covers
    // once it is aligned to device pixels.
    return OnboardingLayer::area(*this, DesktopPreviewCard::paintedBounds(rect), QTransform());
}

} // namespace varnulo
