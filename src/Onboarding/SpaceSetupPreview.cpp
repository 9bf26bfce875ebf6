#include "Onboarding/SpaceSetupPreview.h"

#include "Onboarding/DesktopPreviewCard.h"
#include "Onboarding/OnboardingPalette.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace varnulo {

namespace {

using P = OnboardingPalette;

constexpr double padding = 20;
constexpr double pillHeight = 28;
constexpr double cardHeight = 215;
constexpr double contentHeight = pillHeight + 16 + cardHeight;
constexpr int pillBandHeight = 8;

const DesktopPreviewCard restingCard{QStringLiteral("Work Space"), P::cyan(), true, false};
const DesktopPreviewCard shiftedCard{QStringLiteral("Writing Space"), P::indigo(), false, true};

// The card as drawn: which one, and its opacity in the steps the screen shows.
DesktopPreviewCard::HandOverStep cardLook(double phase)
{
    DesktopPreviewCard::HandOverStep step = DesktopPreviewCard::handOverStep(phase);
    step.opacity = OnboardingIllustration::inScreenSteps(step.opacity);
    return step;
}

// The pills' phase in the steps the screen shows: their colours change by 1/255 at each, their
// widths by less than a tenth of a pixel.
double pillLook(double phase) { return OnboardingIllustration::inScreenSteps(phase); }

} // namespace

SpaceSetupPreview::SpaceSetupPreview(QWidget* parent)
    : OnboardingIllustration(QSize(310, 430), QStringLiteral("Switching Spaces changes the desktop's look"),
                             parent)
{
}

QRectF SpaceSetupPreview::content() const
{
    return centredPanel(contentHeight, padding).adjusted(padding, padding, -padding, -padding);
}

QRectF SpaceSetupPreview::pillRow() const
{
    const QRectF content = this->content();
    return QRectF(content.left(), content.top(), content.width(), pillHeight);
}

QRectF SpaceSetupPreview::cardRect() const
{
    const QRectF content = this->content();
    return QRectF(content.left(), content.top() + pillHeight + 16, content.width(), cardHeight);
}

QRectF SpaceSetupPreview::changedArea(double from, double to) const
{
    QRectF changed;
    if (pillLook(from) != pillLook(to)) {
        changed |= pillRow().adjusted(-1, -1, 1, 1);
    }
    if (cardLook(from) != cardLook(to)) {
        changed |= cardArea(cardRect());
    }
    return changed;
}

void SpaceSetupPreview::paintFrame(QPainter& painter, const QRect& area)
{
    const double phase = animationPhase();
    const QRectF content = this->content();
    const double pillPhase = pillLook(phase);
    drawStill(painter, centredPanel(contentHeight, padding), 18, 0.065);

    if (area.intersects(pillRow().adjusted(-1, -1, 1, 1).toAlignedRect())) {
        // The selected pill moves from the first to the second Space with the phase.
        std::array<double, 4> selection{1 - pillPhase, pillPhase, 0, 0};
        double rowWidth = 3 * 10;
        for (const double selected : selection) {
            rowWidth += 34 + 20 * selected;
        }
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The raster engine hands a fill of more than about a hundred spans to the thread pool,
        // whose wake-ups cost far more than these small shapes: each is filled in bands of a few
        // whole lines, which give the same pixels.
        const QRect row = pillRow().adjusted(-1, -1, 1, 1).toAlignedRect();
        for (int bandTop = row.top(); bandTop <= row.bottom(); bandTop += pillBandHeight) {
            painter.setClipRect(QRect(row.left(), bandTop, row.width(), pillBandHeight));
            double x = content.center().x() - rowWidth / 2;
            for (const double selected : selection) {
                const double pillWidth = 34 + 20 * selected;
                painter.setBrush(P::mix(P::white(0.16), P::cyan(), selected));
                painter.drawRoundedRect(QRectF(x, content.top(), pillWidth, pillHeight), 7, 7);
                x += pillWidth + 10;
            }
        }
        painter.restore();
    }

    const QRectF card = cardRect();
    if (area.intersects(cardArea(card).toAlignedRect())) {
        const DesktopPreviewCard::HandOverStep step = cardLook(phase);
        drawCard(painter, step.second ? 2 : 1, step.second ? shiftedCard : restingCard, card, step.opacity);
    }
}

} // namespace varnulo
