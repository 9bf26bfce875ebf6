/*
 * Lays out and paints one permission card. It has a title row with a coloured badge text, a detail
 * line and an optional problem line, then either a request row with button and hint or an
 * "Enabled" line. setState and setProblem only record a change and call applyState, which
 * recomputes every shown piece from m_state and m_problem together. paintEvent draws the
 * background, border and round state symbol from the same state, and the button's click is
 * forwarded as requestClicked. Opacity goes through a graphics effect that is switched on only
 * below full opacity.
 */
#include "Onboarding/OnboardingPermissionCard.h"

#include "Onboarding/OnboardingButton.h"
#include "Onboarding/OnboardingPalette.h"
#include "Onboarding/OnboardingSymbol.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace varnulo {

namespace {

using P = OnboardingPalette;
// Shared by the layout margins and by paintEvent, which draws the symbol circle into the space
// those margins leave free.
constexpr int padding = 14;
constexpr int badgeSide = 30;

// HexArgb keeps the colour's alpha in the stylesheet text, as "#AARRGGBB".
QString cssColor(const QColor& color) { return color.name(QColor::HexArgb); }

} // namespace

OnboardingPermissionCard::OnboardingPermissionCard(Texts texts, QWidget* parent)
    : QWidget(parent)
    , m_texts(std::move(texts))
    , m_badge(new QLabel(this))
    , m_requestRow(new QWidget(this))
    , m_button(new OnboardingButton(OnboardingButton::Style::plain, m_requestRow))
    , m_enabled(new QLabel(QStringLiteral("Enabled"), this))
    , m_problemLabel(new QLabel(this))
    , m_opacityEffect(new QGraphicsOpacityEffect(this))
{
    auto* column = new QVBoxLayout(this);
    // The left margin of 14 + 30 + 14 = 58 keeps the text column clear of the painted 30-pixel
    // circle at x 14 plus a 14-pixel gap.
    column->setContentsMargins(padding + badgeSide + 14, padding, padding, padding);
    column->setSpacing(6);

    auto* titleRow = new QHBoxLayout();
    auto* title = new QLabel(m_texts.title, this);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 14px; font-weight: 600;"));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    titleRow->addWidget(m_badge);
    column->addLayout(titleRow);

    auto* detail = new QLabel(m_texts.detail, this);
    detail->setWordWrap(true);
    detail->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.58); font-size: 13px;"));
    column->addWidget(detail);

    m_problemLabel->setWordWrap(true);
    // Selectable so the problem text can be copied.
    m_problemLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_problemLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(P::orange())));
    m_problemLabel->setVisible(false);
    column->addWidget(m_problemLabel);

    auto* requestLayout = new QHBoxLayout(m_requestRow);
    requestLayout->setContentsMargins(0, 3, 0, 0);
    requestLayout->setSpacing(10);
    m_button->setLabel(m_texts.buttonTitle, OnboardingSymbol::Kind::arrowUpForwardApp);
    auto* hint = new QLabel(m_texts.hint, m_requestRow);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.46); font-size: 12px;"));
    requestLayout->addWidget(m_button, 0, Qt::AlignTop);
    requestLayout->addWidget(hint, 1, Qt::AlignVCenter);
    column->addWidget(m_requestRow);

    m_enabled->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; font-weight: 600; padding-top: 2px;").arg(cssColor(P::green())));
    column->addWidget(m_enabled);

    m_opacityEffect->setOpacity(1.0);
    // Stays disabled until setCardOpacity receives a value below 1.0.
    m_opacityEffect->setEnabled(false);
    setGraphicsEffect(m_opacityEffect);
    connect(m_button, &QPushButton::clicked, this, &OnboardingPermissionCard::requestClicked);

    m_state = PermissionStatusState::granted; // so the first setState applies everything
    setState(PermissionStatusState::unknown);
}

QString OnboardingPermissionCard::badgeText(PermissionStatusState state)
{
    switch (state) {
    case PermissionStatusState::granted:
        return QStringLiteral("Enabled");
    case PermissionStatusState::missing:
        return QStringLiteral("Required");
    case PermissionStatusState::unknown:
        return QStringLiteral("Checking");
    }
    // Reached only for a value outside the three cases; the badge is then empty.
    return QString();
}

QString OnboardingPermissionCard::problemBadgeText()
{
    return QStringLiteral("Unavailable");
}

QString OnboardingPermissionCard::badgeText() const { return m_badge->text(); }

QColor OnboardingPermissionCard::symbolColor() const
{
    // One colour drives the badge text, the border and the painted symbol; unknown uses the same
    // 58% white as the detail text.
    switch (m_state) {
    case PermissionStatusState::granted:
        return P::green();
    case PermissionStatusState::missing:
        return P::orange();
    case PermissionStatusState::unknown:
        return P::white(0.58);
    }
    return P::white(0.58);
}

void OnboardingPermissionCard::setState(PermissionStatusState state)
{
    if (state == m_state) {
        return;
    }
    m_state = state;
    applyState();
}

void OnboardingPermissionCard::setProblem(const std::optional<QString>& problem)
{
    // std::optional compares presence and text together, so a changed message or a clear to
    // nullopt both re-apply the state.
    if (problem == m_problem) {
        return;
    }
    m_problem = problem;
    applyState();
}

void OnboardingPermissionCard::applyState()
{
    const PermissionStatusState state = m_state;
    // A granted permission wins over any problem: the badge says "Enabled" and the problem line
    // stays hidden even when m_problem is set.
    const bool problemShown = m_problem && state != PermissionStatusState::granted;
    m_badge->setText(problemShown ? problemBadgeText() : badgeText(state));
    m_problemLabel->setText(problemShown ? *m_problem : QString());
    m_problemLabel->setVisible(problemShown);
    m_badge->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(cssColor(symbolColor())));
    const bool granted = state == PermissionStatusState::granted;
    // Exactly one of the request row and the "Enabled" line is visible.
    m_requestRow->setVisible(!granted);
    m_enabled->setVisible(granted);
    // Runs after the badge text is set, because the accessible name quotes it.
    updateAccessibleName();
    update();
}

void OnboardingPermissionCard::setBusy(bool busy)
{
    // Only the button shows the busy state; the card's state and badge stay as they are.
    m_button->setBusy(busy);
}

void OnboardingPermissionCard::setCardOpacity(double opacity)
{
    if (opacity == m_opacity) {
        return;
    }
    m_opacity = opacity;
    m_opacityEffect->setOpacity(opacity);
    // For example 0.5 enables the effect and a later 1.0 disables it again, so at full opacity the
    // card paints directly.
    m_opacityEffect->setEnabled(opacity < 1.0);
}

void OnboardingPermissionCard::updateAccessibleName()
{
    setAccessibleName(m_texts.title + QStringLiteral(" permission: ") + m_badge->text());
    m_problemLabel->setAccessibleName(m_texts.title + QStringLiteral(" problem"));
    m_button->setAccessibleDescription(m_texts.hint);
}

void OnboardingPermissionCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool granted = m_state == PermissionStatusState::granted;
    const QColor tint = symbolColor();
    // Granted cards get a brighter fill (white at 0.1 against 0.065) and a stronger border (tint
    // at 0.34 against 0.18).
    painter.setBrush(P::white(granted ? 0.1 : 0.065));
    painter.setPen(QPen(P::withOpacity(tint, granted ? 0.34 : 0.18), 1));
    // Inset by half a pixel so the 1-pixel border lies fully inside the widget; the corner radius
    // is 12.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    const QRectF badge(padding, padding, badgeSide, badgeSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(P::withOpacity(tint, 0.14));
    painter.drawEllipse(badge);
    const OnboardingSymbol::Kind kind = m_state == PermissionStatusState::granted ? OnboardingSymbol::Kind::checkmark
        : m_state == PermissionStatusState::missing                              ? OnboardingSymbol::Kind::exclamationmark
                                                                                 : OnboardingSymbol::Kind::questionmark;
    // The 7-pixel inset leaves a 16 by 16 square for the symbol inside the 30-pixel circle.
    OnboardingSymbol::paint(painter, badge.adjusted(7, 7, -7, -7), kind, tint);
}

} // namespace varnulo
