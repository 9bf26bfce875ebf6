/*
 * Draws the integration page's preview: a caption, one desktop card that hands over from the
 * resting look to the shifted look, and three labelled rows whose values flip at the middle of the
 * swing. content(), cardRect() and rowRect() all derive from the centred panel, so changedArea()
 * and paintFrame() agree on where each part lies. The caption and the row labels do not depend on
 * the phase. The card and the values are painted each frame, and only where the repaint area
 * touches them.
 */
#include "Onboarding/IntegrationPreview.h"

#include "Onboarding/DesktopPreviewCard.h"
#include "Onboarding/OnboardingPalette.h"
#include "Onboarding/OnboardingSymbol.h"

#include <QPainter>

#include <array>
#include <cmath>

namespace varnulo {

namespace {

using P = OnboardingPalette;

struct Row {
    const char* label;
    OnboardingSymbol::Kind symbol;
    const char* phaseValue;
    const char* restingValue;
};

constexpr std::array<Row, 3> rows = {{
    {"Dock", OnboardingSymbol::Kind::dockRectangle, "Hidden", "Visible"},
    {"Menu Bar", OnboardingSymbol::Kind::menubarRectangle, "Hidden", "Visible"},
    {"Appearance", OnboardingSymbol::Kind::circleLeftHalfFilled, "Dark", "Light"},
}};

constexpr double padding = 18;
constexpr double cardHeight = 205;
constexpr double rowHeight = 18;
constexpr double rowSpacing = 10;
// Caption 14, gap 14, card 205, gap 14, three 18-point rows and two 10-point spacings: 14 + 14 +
// 205 + 14 + 54 + 20 = 321.
constexpr double contentHeight = 14 + 14 + cardHeight + 14 + 3 * rowHeight + 2 * rowSpacing;

// These looks match the rows' values. The resting card has a Dock and light appearance; the
// shifted card hides the Dock and is dark.
const DesktopPreviewCard restingCard{QStringLiteral("Work"), P::cyan(), true, false};
const DesktopPreviewCard shiftedCard{QStringLiteral("Writing"), P::indigo(), false, true};

// Words do not blend legibly: each value flips at the middle of the swing.
bool showsPhaseValues(double phase) { return phase >= 0.5; }

// The card as drawn: which one, and its opacity in the steps the screen shows.
DesktopPreviewCard::HandOverStep cardLook(double phase)
{
    DesktopPreviewCard::HandOverStep step = DesktopPreviewCard::handOverStep(phase);
    // changedArea() compares these adjusted steps, so the card is marked changed only when the
    // adjusted opacity or the chosen card differs.
    step.opacity = OnboardingIllustration::inScreenSteps(step.opacity);
    return step;
}

} // namespace

IntegrationPreview::IntegrationPreview(QWidget* parent)
    : OnboardingIllustration(QSize(300, 430), QStringLiteral("Live preview of a Space's Dock, menu bar and appearance"),
                             parent)
{
}

QRectF IntegrationPreview::content() const
{
    return centredPanel(contentHeight, padding).adjusted(padding, padding, -padding, -padding);
}

QRectF IntegrationPreview::cardRect() const
{
    const QRectF content = this->content();
    // 28 = the 14-point caption plus the 14-point gap below it.
    return QRectF(content.left(), content.top() + 28, content.width(), cardHeight);
}

QRectF IntegrationPreview::rowRect(int index) const
{
    const QRectF card = cardRect();
    // For example, row 2 starts at card.bottom() + 14 + 2 × 28 = card.bottom() + 70.
    return QRectF(card.left(), card.bottom() + 14 + index * (rowHeight + rowSpacing), card.width(), rowHeight);
}

QRectF IntegrationPreview::changedArea(double from, double to) const
{
    QRectF changed;
    // An empty result means nothing changed. Going from 0.2 to 0.3 can only add the card. Going
    // from 0.4 to 0.6 also adds the value rows, because the values flip at 0.5.
    if (cardLook(from) != cardLook(to)) {
        changed |= cardArea(cardRect());
    }
    if (showsPhaseValues(from) != showsPhaseValues(to)) {
        changed |= rowRect(0).united(rowRect(int(rows.size()) - 1)).adjusted(-1, -1, 1, 1);
    }
    return changed;
}

void IntegrationPreview::paintFrame(QPainter& painter, const QRect& area)
{
    const double phase = animationPhase();
    QFont callout = font();
    callout.setPixelSize(13);
    drawStill(painter, centredPanel(contentHeight, padding), 18, 0.065, [&](QPainter& still) {
        const QRectF content = this->content();
        QFont caption = font();
        caption.setPixelSize(12);
        caption.setBold(true);
        still.setFont(caption);
        still.setPen(P::white(0.54));
        still.drawText(QRectF(content.left(), content.top(), content.width(), 14), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("Live preview"));
    });

    const QRectF card = cardRect();
    if (area.intersects(cardArea(card).toAlignedRect())) {
        const DesktopPreviewCard::HandOverStep step = cardLook(phase);
        drawCard(painter, step.second ? 2 : 1, step.second ? shiftedCard : restingCard, card, step.opacity);
    }

    // The labels lie over the card's shadow.
    const QRectF labels = rowRect(0).united(rowRect(int(rows.size()) - 1)).adjusted(-2, -2, 2, 2);
    layer(3).draw(painter, *this, QStringLiteral("labels"), labels, QTransform(), 1.0, [&](QPainter& still) {
        still.setRenderHint(QPainter::Antialiasing);
        still.setFont(callout);
        for (size_t index = 0; index < rows.size(); ++index) {
            const QRectF line = rowRect(int(index));
            OnboardingSymbol::paint(still, QRectF(line.left(), line.top() + 1, 16, 16), rows.at(index).symbol,
                                    P::white(0.68));
            still.setPen(P::white(0.68));
            still.drawText(line.adjusted(22, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                           QString::fromUtf8(rows.at(index).label));
        }
    });

    QFont value = callout;
    value.setWeight(QFont::DemiBold);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(value);
    painter.setPen(P::white());
    for (size_t index = 0; index < rows.size(); ++index) {
        const QRectF line = rowRect(int(index));
        // Only the rows the repaint area touches are redrawn. Values are right-aligned, opposite
        // the left-aligned labels on the same line.
        if (area.intersects(line.toAlignedRect())) {
            painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter,
                             QString::fromUtf8(showsPhaseValues(phase) ? rows.at(index).phaseValue
                                                                       : rows.at(index).restingValue));
        }
    }
}

} // namespace varnulo
