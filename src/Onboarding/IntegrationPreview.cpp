#include "Onboarding/IntegrationPreview.h"

#include "Onboarding/DesktopPreviewCard.h"
#include "Onboarding/OnboardingPalette.h"
#include "Onboarding/OnboardingSymbol.h"

#include <QPainter>

#include <array>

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
constexpr double contentHeight = 14 + 14 + cardHeight + 14 + 3 * rowHeight + 2 * 10;

} // namespace

IntegrationPreview::IntegrationPreview(QWidget* parent)
    : OnboardingIllustration(QSize(300, 430), QStringLiteral("Live preview of a Space's Dock, menu bar and appearance"),
                             parent)
{
}

void IntegrationPreview::paintEvent(QPaintEvent*)
{
    const double phase = animationPhase();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF content = paintCentredPanel(painter, contentHeight, padding);
    QFont caption = font();
    caption.setPixelSize(12);
    caption.setBold(true);
    painter.setFont(caption);
    painter.setPen(P::white(0.54));
    painter.drawText(QRectF(content.left(), content.top(), content.width(), 14), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Live preview"));

    const QRectF cardRect(content.left(), content.top() + 28, content.width(), cardHeight);
    const DesktopPreviewCard resting{QStringLiteral("Work"), P::cyan(), true, false};
    const DesktopPreviewCard shifted{QStringLiteral("Writing"), P::indigo(), false, true};
    DesktopPreviewCard::paintHandOver(painter, cardRect, resting, shifted, phase);

    QFont callout = font();
    callout.setPixelSize(13);
    QFont value = callout;
    value.setWeight(QFont::DemiBold);
    double y = cardRect.bottom() + 14;
    for (const Row& row : rows) {
        const QRectF line(content.left(), y, content.width(), rowHeight);
        OnboardingSymbol::paint(painter, QRectF(line.left(), line.top() + 1, 16, 16), row.symbol, P::white(0.68));
        painter.setFont(callout);
        painter.setPen(P::white(0.68));
        painter.drawText(line.adjusted(22, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(row.label));
        // Words do not blend legibly: each value flips at the middle of the swing.
        painter.setFont(value);
        painter.setPen(P::white());
        painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter,
                         QString::fromUtf8(phase < 0.5 ? row.restingValue : row.phaseValue));
        y += rowHeight + 10;
    }
}

} // namespace varnulo
