/*
 * Builds one sample profile card. The constructor lays out a row of labels: a swatch column whose
 * top is left empty, and a details column with the name and one pill per setting. paintEvent then
 * draws the rounded card and the gradient swatch into the gap the layout left. Both the layout and
 * the painted swatch rectangle come from padding, swatchWidth and swatchHeight, so changing one
 * constant moves both together.
 */
#include "Onboarding/OnboardingDemoProfileCard.h"

#include "Onboarding/OnboardingPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace varnulo {

namespace {
constexpr int swatchWidth = 52;
constexpr int swatchHeight = 32;
constexpr int padding = 14;
} // namespace

OnboardingDemoProfileCard::OnboardingDemoProfileCard(const QColor& color, const QString& spaceLabel, const QString& name,
                                                     const QStringList& settings, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(14);

    auto* swatchColumn = new QVBoxLayout();
    swatchColumn->setSpacing(5);
    // Empty space the height of the swatch; paintEvent paints the swatch here, at (padding,
    // padding), so the Space label ends up 5 px below it.
    swatchColumn->addSpacing(swatchHeight);
    auto* label = new QLabel(spaceLabel, this);
    label->setAlignment(Qt::AlignHCenter);
    // Same width as the swatch, so the centred label lines up under it.
    label->setFixedWidth(swatchWidth);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.58); font-size: 11px; font-weight: 600;"));
    swatchColumn->addWidget(label);
    row->addLayout(swatchColumn);

    auto* details = new QVBoxLayout();
    details->setSpacing(5);
    auto* nameLabel = new QLabel(name, this);
    nameLabel->setStyleSheet(QStringLiteral("color: white; font-size: 14px; font-weight: 600;"));
    details->addWidget(nameLabel);
    auto* pills = new QHBoxLayout();
    pills->setSpacing(6);
    for (const QString& setting : settings) {
        auto* pill = new QLabel(setting, this);
        pill->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.62); font-size: 11px;"
                                           " background: rgba(255, 255, 255, 0.07); border-radius: 9px;"
                                           " padding: 3px 7px;"));
        pills->addWidget(pill);
    }
    // The stretch keeps the pills packed to the left; with no settings the row holds only the
    // stretch.
    pills->addStretch(1);
    details->addLayout(pills);
    row->addLayout(details, 1);

    // Example: label "1", name "Work", settings {"Dock", "Dark"} gives "1, Work: Dock, Dark"; with
    // no settings the name ends in ": ".
    setAccessibleName(spaceLabel + QStringLiteral(", ") + name + QStringLiteral(": ") + settings.join(QStringLiteral(", ")));
}

void OnboardingDemoProfileCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(OnboardingPalette::white(0.09), 1));
    painter.setBrush(OnboardingPalette::white(0.07));
    // The half-pixel inset puts the 1 px border on pixel centres, so it is not cut off at the
    // widget's edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    const QRectF swatch(padding, padding, swatchWidth, swatchHeight);
    // Top-to-bottom gradient from a tint 25% lighter down to the plain colour.
    QLinearGradient gradient(swatch.topLeft(), swatch.bottomLeft());
    gradient.setColorAt(0, m_color.lighter(125));
    gradient.setColorAt(1, m_color);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(swatch, 4, 4);
}

} // namespace varnulo
