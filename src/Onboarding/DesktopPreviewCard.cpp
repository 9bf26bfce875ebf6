/*
 * Draws a miniature desktop card in layers: a shadow built from rings, an opaque base under a
 * tinted gradient, a title bar, a Dock capsule and window shapes. Everything is placed at fixed
 * point offsets inside the caller's rect. paintedBounds() reports how far the shadow reaches, and
 * look() names every field that paint() reads. handOverStep() turns one phase into which card to
 * draw and at what opacity.
 */
#include "Onboarding/DesktopPreviewCard.h"

#include "Onboarding/OnboardingPalette.h"
#include "Onboarding/OnboardingSymbol.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace varnulo {

namespace {

using namespace Qt::StringLiterals;
using P = OnboardingPalette;

constexpr int shadowRings = 8;
constexpr double shadowOffset = 18;
// Half the growth of the largest ring (8 × 3 = 24), so the outermost ring reaches 12 points beyond
// each side of the card.
constexpr double shadowSpread = shadowRings * 3.0 / 2;

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QBrush& brush)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawRoundedRect(rect, radius, radius);
}

} // namespace

DesktopPreviewCard::HandOverStep DesktopPreviewCard::handOverStep(double phase)
{
    const double clamped = std::clamp(phase, 0.0, 1.0);
    // Phase 0.25 gives the first card at 0.5. Phase 0.75 gives the second card at 0.5. Exactly 0.5
    // picks the second card at opacity 0.
    if (clamped < 0.5) {
        return {false, 1.0 - 2.0 * clamped};
    }
    return {true, 2.0 * clamped - 1.0};
}

QRectF DesktopPreviewCard::paintedBounds(const QRectF& rect)
{
    // The widest shadow ring, and a pixel for the edges' antialiasing.
    return rect.united(rect.translated(0, shadowOffset).adjusted(-shadowSpread, -shadowSpread, shadowSpread, shadowSpread))
        .adjusted(-1, -1, 1, 1);
}

QString DesktopPreviewCard::look() const
{
    // Includes the tint's alpha through HexArgb, so two tints that differ only in alpha give
    // different looks.
    return QStringLiteral("%1|%2|%3|%4")
        .arg(title, tint.name(QColor::HexArgb), dockVisible ? u"dock"_s : u"no dock"_s,
             darkAppearance ? u"dark"_s : u"light"_s);
}

void DesktopPreviewCard::paint(QPainter& painter, const QRectF& rect, double opacity) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity multiplies the painter's current opacity, so a card drawn in a layer that is
    // already faded fades further.
    painter.setOpacity(painter.opacity() * opacity);

    // A soft shadow below the card: black 0.22, spread about 24 points, 18 down.
    for (int ring = shadowRings; ring >= 1; --ring) {
        // Rings are drawn from the widest inward, so the smaller rings land on top. Ring 8 grows
        // 24 points at alpha ≈ 0.0061; ring 1 grows 3 points at alpha ≈ 0.049.
        const double grow = ring * 3.0;
        fillRounded(painter, rect.translated(0, shadowOffset).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), 18 + grow / 2,
                    P::black(0.22 / 8.0 * (1.0 - ring / 9.0) * 2.0));
    }

    // An opaque base, so the cards fanned out behind never show through the tint.
    fillRounded(painter, rect, 18, P::srgb(0.08, 0.10, 0.13));
    QLinearGradient background(rect.topLeft(), rect.bottomRight());
    background.setColorAt(0, P::withOpacity(tint, 0.85));
    background.setColorAt(1, P::srgb(0.08, 0.10, 0.13));
    fillRounded(painter, rect, 18, background);

    // Title bar.
    QFont titleFont = painter.font();
    titleFont.setPixelSize(12);
    titleFont.setBold(true);
    painter.setFont(titleFont);
    painter.setPen(P::white());
    double textLeft = rect.left() + 14;
    const QRectF titleBar(rect.left() + 14, rect.top() + 12, rect.width() - 28, 16);
    if (darkAppearance) {
        OnboardingSymbol::paint(painter, QRectF(textLeft, titleBar.top() + 2, 12, 12), OnboardingSymbol::Kind::moonFill,
                                P::white());
        textLeft += 17;
    }
    painter.setPen(P::white());
    painter.drawText(QRectF(textLeft, titleBar.top(), titleBar.width() - 60, titleBar.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, title);
    const QList<QColor> dots{P::white(0.88), P::white(0.42), P::white(0.42)};
    // Three 5-point dots and two 4-point gaps end flush with the title bar's right edge. Each
    // 9-point step is one dot plus one gap.
    double dotLeft = titleBar.right() - (3 * 5 + 2 * 4);
    for (const QColor& dot : dots) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(QRectF(dotLeft, titleBar.center().y() - 2.5, 5, 5));
        dotLeft += 9;
    }

    // Dock row at the bottom, 10 above the edge.
    const double dockContentWidth = dockVisible ? 7 * 14 + 6 * 6 : 96;
    const double dockContentHeight = dockVisible ? 14 : 4;
    // The capsule adds 10 points of padding on each side and 7 above and below. With a visible
    // Dock it is 134 + 20 = 154 wide and 28 tall, with seven icons at a 20-point pitch.
    const QRectF dockCapsule(rect.center().x() - (dockContentWidth + 20) / 2,
                             rect.bottom() - 10 - (dockContentHeight + 14), dockContentWidth + 20, dockContentHeight + 14);
    fillRounded(painter, dockCapsule, dockCapsule.height() / 2, P::black(0.26));
    if (dockVisible) {
        for (int i = 0; i < 7; ++i) {
            fillRounded(painter, QRectF(dockCapsule.left() + 10 + i * 20, dockCapsule.top() + 7, 14, 14), 4, P::white(0.62));
        }
    } else {
        fillRounded(painter, QRectF(dockCapsule.left() + 10, dockCapsule.top() + 7, 96, 4), 2, P::white(0.34));
    }

    // Window row above the Dock.
    const double rowBottom = dockCapsule.top() - 8;
    // Two stacked bars, each 14 tall with 8 between them, end at rowBottom on the left. A 96×62
    // window ends at rowBottom on the right.
    fillRounded(painter, QRectF(rect.left() + 14, rowBottom - 14 - 8 - 14, 58, 14), 5, P::white(0.26));
    fillRounded(painter, QRectF(rect.left() + 14, rowBottom - 14, 44, 14), 5, P::white(0.18));
    fillRounded(painter, QRectF(rect.right() - 14 - 96, rowBottom - 62, 96, 62), 10, P::white(0.24));

    painter.restore();
}

} // namespace varnulo
