#include "Settings/DirectionMarkHighlighter.h"

#include "Settings/CommandDisplayText.h"

#include <QTextCharFormat>

namespace varnulo {

DirectionMarkHighlighter::DirectionMarkHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document)
{
}

void DirectionMarkHighlighter::setMarkWidth(int width)
{
    if (width == m_markWidth) {
        return;
    }
    m_markWidth = width;
    rehighlight();
}

void DirectionMarkHighlighter::highlightBlock(const QString& text)
{
    QTextCharFormat mark;
    mark.setForeground(Qt::transparent);
    mark.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    mark.setFontLetterSpacing(m_markWidth);
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (CommandDisplayText::isControlMark(text.at(index))) {
            setFormat(static_cast<int>(index), 1, mark);
        }
    }
}

} // namespace varnulo
