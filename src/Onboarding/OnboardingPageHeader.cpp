/*
 * Builds a three-label column (eyebrow, title and rich-text body) with fixed inline styles and no
 * outer margins. The body label shows escaped HTML, so the plain body text is kept in the label's
 * accessible name. Both the change check in setBody and bodyText read it back from there.
 */
#include "Onboarding/OnboardingPageHeader.h"

#include <QLabel>
#include <QVBoxLayout>

namespace varnulo {

OnboardingPageHeader::OnboardingPageHeader(const QString& eyebrow, const QString& title, const QString& body,
                                           QWidget* parent)
    : QWidget(parent)
    , m_eyebrow(new QLabel(eyebrow.toUpper(), this))
    , m_title(new QLabel(title, this))
    , m_body(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_eyebrow->setStyleSheet(
        QStringLiteral("color: rgb(100, 210, 255); font-size: 12px; font-weight: 700; letter-spacing: 1px;"));
    m_title->setStyleSheet(QStringLiteral("color: white; font-size: 42px; font-weight: 600;"));
    m_title->setWordWrap(true);
    m_body->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.68); font-size: 17px;"));
    m_body->setWordWrap(true);
    m_body->setTextFormat(Qt::RichText);
    for (QLabel* label : {m_eyebrow, m_title, m_body}) {
        // A Minimum vertical policy lets each wrapped label grow but not shrink below its size
        // hint.
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        layout->addWidget(label);
    }
    setBody(body);
}

void OnboardingPageHeader::setBody(const QString& body)
{
    // Compares against the stored plain text, not the label's HTML, so setting the same body again
    // does no work.
    if (m_body->accessibleName() == body) {
        return;
    }
    // Rich text only for the 2 points of extra line spacing.
    m_body->setText(QStringLiteral("<div style=\"line-height: 125%;\">%1</div>").arg(body.toHtmlEscaped()));
    // Stored after the label is set, so bodyText and the check above see the unescaped text.
    m_body->setAccessibleName(body);
}

QString OnboardingPageHeader::eyebrowText() const { return m_eyebrow->text(); }
QString OnboardingPageHeader::titleText() const { return m_title->text(); }
QString OnboardingPageHeader::bodyText() const { return m_body->accessibleName(); }

} // namespace varnulo
