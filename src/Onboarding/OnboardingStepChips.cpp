/*
 * Paints a 20-pixel-high row of four chips, one per onboarding step in flow order. Each chip is a
 * symbol and a title, followed by a thin connector except after the last. chipState compares step
 * indexes to pick current, completed or upcoming, which in turn chooses the symbol, colours and
 * font weight. setStep stores the step, updates the accessible name and repaints. sizeHint adds up
 * the same spacing and title widths that paintEvent lays out.
 */
#include "Onboarding/OnboardingStepChips.h"

#include "Onboarding/OnboardingPalette.h"
#include "Onboarding/OnboardingSymbol.h"

#include <QFontMetrics>
#include <QPainter>

namespace varnulo {

namespace {

using P = OnboardingPalette;
// These spacings are shared by sizeHint and paintEvent; the two agree only while both use them the
// same way.
constexpr int symbolSide = 10;
constexpr int chipSpacing = 7;
constexpr int rowSpacing = 9;
constexpr int connectorWidth = 24;

// The current chip's title is DemiBold and so wider; measuring and drawing both go through this to
// get the same width.
QFont chipFont(const QFont& base, bool current)
{
    QFont font = base;
    font.setPixelSize(12);
    font.setWeight(current ? QFont::DemiBold : QFont::Normal);
    return font;
}

} // namespace

OnboardingStepChips::OnboardingStepChips(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(20);
    // Sets the accessible name from the start, not only after the first real step change.
    setStep(OnboardingStep::vision);
}

QString OnboardingStepChips::title(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::vision:
        return QStringLiteral("Vision");
    case OnboardingStep::integration:
        return QStringLiteral("Integration");
    case OnboardingStep::spaceSetup:
        return QStringLiteral("Spaces");
    case OnboardingStep::thankYou:
        return QStringLiteral("Ready");
    }
    // Reached only by a value outside the enum.
    return QString();
}

OnboardingStepChips::ChipState OnboardingStepChips::chipState(OnboardingStep chip, OnboardingStep current)
{
    if (chip == current) {
        return ChipState::current;
    }
    // Example: with spaceSetup (index 2) current, vision (0) and integration (1) are completed and
    // thankYou (3) is upcoming.
    return onboardingStepIndex(chip) < onboardingStepIndex(current) ? ChipState::completed : ChipState::upcoming;
}

void OnboardingStepChips::setStep(OnboardingStep step)
{
    m_step = step;
    // Example: integration gives "Step 2 of 4: Integration"; the count of 4 is part of the fixed
    // text.
    setAccessibleName(QStringLiteral("Step %1 of 4: %2").arg(onboardingStepIndex(step) + 1).arg(title(step)));
    update();
}

QSize OnboardingStepChips::sizeHint() const
{
    int width = 0;
    for (const OnboardingStep step : allOnboardingSteps) {
        // Each chip adds 10 + 7 + 9 = 26 pixels plus its title width. Each of the three connectors
        // adds 24 + 9 = 33.
        width += symbolSide + chipSpacing
            + QFontMetrics(chipFont(font(), step == m_step)).horizontalAdvance(title(step)) + rowSpacing;
        if (step != OnboardingStep::thankYou) {
            width += connectorWidth + rowSpacing;
        }
    }
    return {width, 20};
}

void OnboardingStepChips::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double middle = height() / 2.0;
    double x = 0;
    for (const OnboardingStep step : allOnboardingSteps) {
        const ChipState state = chipState(step, m_step);
        const OnboardingSymbol::Kind symbol = state == ChipState::current ? OnboardingSymbol::Kind::circleFill
            : state == ChipState::completed                            ? OnboardingSymbol::Kind::checkmarkCircleFill
                                                                       : OnboardingSymbol::Kind::circle;
        // The symbol square is centred on the row's vertical middle; upcoming chips use a dim
        // white and the others cyan.
        OnboardingSymbol::paint(painter, QRectF(x, middle - symbolSide / 2.0, symbolSide, symbolSide), symbol,
                                state == ChipState::upcoming ? P::white(0.34) : P::cyan());
        x += symbolSide + chipSpacing;
        const QFont font = chipFont(this->font(), state == ChipState::current);
        painter.setFont(font);
        painter.setPen(state == ChipState::current ? P::white() : P::white(0.54));
        const int textWidth = QFontMetrics(font).horizontalAdvance(title(step));
        // The text box is 2 pixels wider than the measured advance, but x moves on by the advance
        // alone.
        painter.drawText(QRectF(x, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, title(step));
        x += textWidth + rowSpacing;
        if (step != OnboardingStep::thankYou) {
            // The connector is a 1-pixel line at the vertical middle, drawn after every chip but
            // thankYou.
            painter.fillRect(QRectF(x, middle, connectorWidth, 1), P::white(0.14));
            x += connectorWidth + rowSpacing;
        }
    }
}

} // namespace varnulo
