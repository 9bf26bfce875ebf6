#include "Settings/ElidedLabel.h"

#include "Settings/SettingsStyle.h"
#include "Support/IsolatedText.h"
#include "Support/PlainText.h"

#include <QEvent>

namespace varnulo {

namespace {

// Enough of a very long text to fill any column; the rest is never measured.
constexpr qsizetype measuredCharacters = 400;

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text)
{
    if (text == m_fullText && !text.isEmpty()) {
        return;
    }
    m_fullText = text;
    // Heard as it is shown, its line breaks as marks (see elide), whatever width it is cut to.
    setAccessibleName(SettingsStyle::heardText(IsolatedText::withVisibleLineBreaks(text.left(measuredCharacters))));
    elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(40, QLabel::minimumSizeHint().height());
}

QSize ElidedLabel::sizeHint() const
{
    const QString line = m_fullText.left(measuredCharacters);
    return QSize(std::min(fontMetrics().horizontalAdvance(line), 480) + 2, QLabel::sizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        elide();
    }
}

void ElidedLabel::elide()
{
    // Its line breaks shown, so that a text of two lines cannot pass for one.
    const QString line = IsolatedText::withVisibleLineBreaks(m_fullText.left(measuredCharacters));
    const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, std::max(0, contentsRect().width()));
    if (text() != shown) {
        setText(shown);
    }
    const QString tip = shown == m_fullText ? QString() : plainToolTip(m_fullText.left(1000));
    if (toolTip() != tip) {
        setToolTip(tip);
    }
}

} // namespace varnulo
