#include "Settings/DirectionMarkHighlighter.h"

#include "Settings/CommandDisplayText.h"
#include "Support/IsolatedText.h"

#include <QTextCharFormat>

namespace varnulo {

DirectionMarkHighlighter::DirectionMarkHighlighter(QTextDocument* document, std::function<bool(int)> isMarkedStandIn)
    : QSyntaxHighlighter(document)
    , m_isMarkedStandIn(std::move(isMarkedStandIn))
{
}

void DirectionMarkHighlighter::setMarkWidth(int width)
{
    // An unchanged width skips rehighlight(), which would reformat every block.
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
    const int blockStart = currentBlock().position();
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar character = text.at(index);
        const bool marked = IsolatedText::isDirectionControl(character)
            || (character == QChar(CommandDisplayText::standIn) && m_isMarkedStandIn(blockStart + static_cast<int>(index)));
        if (marked) {
            setFormat(static_cast<int>(index), 1, mark);
        }
    }
}

} // namespace varnulo
