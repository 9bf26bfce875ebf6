#include "Onboarding/SpaceSetupPreview.h"

#include "Onboarding/DesktopPreviewCard.h"
#include "Onboarding/OnboardingPalette.h"

#include <QPainter>

#include <array>

namespace varnulo {

namespace {

using P = OnboardingPalette;

constexpr double padding = 20;
constexpr double pillHeight = 28;
constexpr double cardHeight = 215;
constexpr double contentHeight = pillHeight + 16 + cardHeight;

} // namespace

SpaceSetupPreview::SpaceSetupPreview(QWidget* parent)
    : OnboardingIllustration(QSize(310, 430), QStringLiteral("Switching Spaces changes the desktop's look"),
                             parent)
{
}

void SpaceSetupPreview::paintEvent(QPaintEvent*)
{
    const double phase = animationPhase();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF content = paintCentredPanel(painter, contentHeight, padding);

    // The selected pill moves from the first to the second Space with the phase.
    std::array<double, 4> selection{1 - phase, phase, 0, 0};
    double rowWidth = 3 * 10;
    for (const double selected : selection) {
        rowWidth += 34 + 20 * selected;
    }
    double x = content.center().x() - rowWidth / 2;
    painter.setPen(Qt::NoPen);
    for (const double selected : selection) {
        const double pillWidth = 34 + 20 * selected;
        painter.setBrush(P::mix(P::white(0.16), P::cyan(), selected));
        painter.drawRoundedRect(QRectF(x, content.top(), pillWidth, pillHeight), 7, 7);
        x += pillWidth + 10;
    }

    const QRectF cardRect(content.left(), content.top() + pillHeight + 16, content.width(), cardHeight);
    const DesktopPreviewCard resting{QStringLiteral("Work Space"), P::cyan(), true, false};
    const DesktopPreviewCard shifted{QStringLiteral("Writing Space"), P::indigo(), false, true};
    DesktopPreviewCard::paintHandOver(painter, cardRect, resting, shifted, phase);
}

} // namespace varnulo
