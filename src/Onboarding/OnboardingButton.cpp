/*
 * A push button with one of two style sheets, a symbol and a title, plus a busy mode that replaces
 * the label with a spinning icon. setLabel() and setBusy() record state and then call
 * applyLabel(), which decides what is shown. While the button is busy, the 80 ms timer drives
 * advanceSpinner().
 */
#include "Onboarding/OnboardingButton.h"

#include "Onboarding/OnboardingPalette.h"

#include <QPainter>
#include <QPixmap>

namespace varnulo {

namespace {

QString prominentStyle()
{
    return QStringLiteral(
        "QPushButton { background: #1590c4; color: white; border: 2px solid transparent; border-radius: 9px;"
        " padding: 8px 18px; font-size: 15px; font-weight: bold; }"
        "QPushButton:hover { background: #1ea2d9; }"
        "QPushButton:pressed { background: #0f7aa8; }"
        "QPushButton:focus { border: 2px solid rgba(255, 255, 255, 0.85); }"
        "QPushButton:disabled { background: rgba(255, 255, 255, 0.10); color: rgba(255, 255, 255, 0.40); }");
}

QString plainStyle()
{
    return QStringLiteral(
        "QPushButton { background: rgba(255, 255, 255, 0.12); color: white; border: 1px solid rgba(255, 255, 255, 0.22);"
        " border-radius: 7px; padding: 5px 12px; font-size: 13px; }"
        "QPushButton:hover { background: rgba(255, 255, 255, 0.18); }"
        "QPushButton:pressed { background: rgba(255, 255, 255, 0.08); }"
        "QPushButton:focus { border: 2px solid rgb(100, 210, 255); }"
        "QPushButton:disabled { color: rgba(255, 255, 255, 0.45); }");
}

} // namespace

OnboardingButton::OnboardingButton(Style style, QWidget* parent)
    : QPushButton(parent)
    , m_style(style)
{
    setStyleSheet(style == Style::prominent ? prominentStyle() : plainStyle());
    // The same font as the style sheet's, so the size hint fits the title.
    QFont titleFont = font();
    titleFont.setPixelSize(style == Style::prominent ? 15 : 13);
    titleFont.setBold(style == Style::prominent);
    setFont(titleFont);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setIconSize(style == Style::prominent ? QSize(16, 16) : QSize(14, 14));
    m_spinner.setInterval(80);
    connect(&m_spinner, &QTimer::timeout, this, &OnboardingButton::advanceSpinner);
}

void OnboardingButton::setLabel(const QString& title, OnboardingSymbol::Kind symbol)
{
    // The empty-text check lets the first call through even when the title and symbol equal the
    // initial member values.
    if (title == m_title && symbol == m_symbol && !text().isEmpty()) {
        return;
    }
    m_title = title;
    m_symbol = symbol;
    setAccessibleName(title);
    applyLabel();
}

void OnboardingButton::setBusy(bool busy)
{
    if (busy == m_busy) {
        return;
    }
    m_busy = busy;
    // A busy button is disabled, so it takes no clicks until setBusy(false).
    setEnabled(!busy);
    if (busy) {
        m_spinner.start();
        // Draws the first frame right away, so the icon changes before the first 80 ms tick.
        advanceSpinner();
        setAccessibleDescription(QStringLiteral("In progress"));
    } else {
        m_spinner.stop();
        setAccessibleDescription(QString());
    }
    applyLabel();
}

void OnboardingButton::applyLabel()
{
    if (m_busy) {
        // Keep the width of the title so the row does not jump.
        setMinimumWidth(sizeHint().width());
        setText(QString());
        return;
    }
    setMinimumWidth(0);
    // A little air between the symbol and the title.
    setText(QStringLiteral(" ") + m_title);
    // Puts the symbol back in place of the last spinner frame.
    setIcon(OnboardingSymbol::icon(m_symbol, Qt::white, iconSize().width()));
}

void OnboardingButton::advanceSpinner()
{
    // Twelve steps of 30 degrees each, wrapping from 11 back to 0.
    m_spinnerStep = (m_spinnerStep + 1) % 12;
    const int side = 16;
    const qreal ratio = devicePixelRatioF();
    QPixmap frame(QSize(side, side) * ratio);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(side / 2.0, side / 2.0);
    for (int spoke = 0; spoke < 12; ++spoke) {
        // Spokes further behind the current step are fainter. Age 0 is fully opaque; age 11 is at
        // 1 − 11/13 ≈ 0.15.
        const int age = (m_spinnerStep - spoke + 12) % 12;
        QPen pen(OnboardingPalette::white(1.0 - age / 13.0), 1.8);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.save();
        painter.rotate(spoke * 30.0);
        painter.drawLine(QPointF(0, -3.5), QPointF(0, -7));
        painter.restore();
    }
    painter.end();
    QIcon icon;
    icon.addPixmap(frame, QIcon::Normal);
    // The busy button is disabled, so the frame is also set for the Disabled mode; otherwise QIcon
    // would show a greyed version of it.
    icon.addPixmap(frame, QIcon::Disabled);
    setIcon(icon);
}

} // namespace varnulo
