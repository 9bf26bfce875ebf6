/*
 * Draws a rounded notice box with a symbol and wrapping text. The Look's foreground colours both
 * the icon and the text; its background and border are used only in paintEvent.
 */
#include "Onboarding/OnboardingNotice.h"

#include "Onboarding/OnboardingPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace varnulo {

OnboardingNotice::OnboardingNotice(OnboardingSymbol::Kind symbol, Look look, QWidget* parent)
    : QWidget(parent)
    , m_look(std::move(look))
    , m_icon(new QLabel(this))
    , m_text(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    // The icon is rendered once here at 15 px; the symbol itself is not stored.
    m_icon->setPixmap(OnboardingSymbol::icon(symbol, m_look.foreground, 15).pixmap(15, 15));
    m_icon->setAlignment(Qt::AlignTop);
    // A fixed 16 px column, one pixel wider than the icon, so where the text starts does not
    // depend on the pixmap.
    m_icon->setFixedWidth(16);
    m_text->setWordWrap(true);
    // HexArgb keeps the foreground's alpha in the style sheet colour.
    m_text->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(m_look.foreground.name(QColor::HexArgb)));
    // Expands across the row; its height follows the number of wrapped lines.
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

OnboardingNotice::Look OnboardingNotice::warningLook()
{
    return {OnboardingPalette::orange(), OnboardingPalette::withOpacity(OnboardingPalette::orange(), 0.12),
            Qt::transparent};
}

OnboardingNotice::Look OnboardingNotice::quietLook()
{
    return {OnboardingPalette::white(0.72), OnboardingPalette::white(0.07), OnboardingPalette::white(0.09)};
}

void OnboardingNotice::setText(const QString& text)
{
    // Identical text is skipped, so repeated setText calls from a refresh leave the label and the
    // accessible name untouched.
    if (m_text->text() != text) {
        m_text->setText(text);
        setAccessibleName(text);
    }
}

QString OnboardingNotice::text() const { return m_text->text(); }

void OnboardingNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_look.background);
    // warningLook's border is transparent, so no outline is drawn for it; quietLook gets a 1 px
    // border.
    painter.setPen(m_look.border.alpha() > 0 ? QPen(m_look.border, 1) : QPen(Qt::NoPen));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

} // namespace varnulo
