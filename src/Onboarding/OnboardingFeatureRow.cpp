/*
 * Draws one feature line. The constructor leaves a left margin the width of the tile plus 12 px,
 * and places the two labels to its right. paintEvent paints the tile and its symbol into that
 * margin, centred vertically.
 */
#include "Onboarding/OnboardingFeatureRow.h"

#include "Onboarding/OnboardingPalette.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace varnulo {

namespace {
constexpr int tile = 28;
} // namespace

OnboardingFeatureRow::OnboardingFeatureRow(OnboardingSymbol::Kind symbol, const QString& title, const QString& detail,
                                           QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
{
    auto* layout = new QVBoxLayout(this);
    // Reserves room for the painted 28 px tile plus a 12 px gap, so the labels never overlap it.
    layout->setContentsMargins(tile + 12, 0, 0, 0);
    layout->setSpacing(2);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setStyleSheet(QStringLiteral("color: white; font-size: 14px; font-weight: 600;"));
    auto* detailLabel = new QLabel(detail, this);
    detailLabel->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.58); font-size: 13px;"));
    layout->addWidget(titleLabel);
    layout->addWidget(detailLabel);
    // At least one tile high, so the tile is never clipped when the labels are short.
    setMinimumHeight(tile);
    setAccessibleName(title + QStringLiteral(": ") + detail);
}

void OnboardingFeatureRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred vertically: a row 44 px high puts the tile's top at (44 - 28) / 2 = 8.
    const QRectF tileRect(0, (height() - tile) / 2.0, tile, tile);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OnboardingPalette::white(0.08));
    painter.drawRoundedRect(tileRect, 8, 8);
    // Inset 6 px on every side, so the symbol fills a 16 px square inside the 28 px tile.
    OnboardingSymbol::paint(painter, tileRect.adjusted(6, 6, -6, -6), m_symbol, OnboardingPalette::cyan());
}

} // namespace varnulo
