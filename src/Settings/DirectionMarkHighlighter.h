#pragma once

#include <QSyntaxHighlighter>

namespace varnulo {

// Makes room in the command field's layout for the marks of direction controls: the character that
// stands for a control (see CommandDisplayText) is drawn in no ink and followed by `width` pixels,
// in which the field paints the control's name. Formats only; the text stays as it is.
class DirectionMarkHighlighter final : public QSyntaxHighlighter {
public:
    explicit DirectionMarkHighlighter(QTextDocument* document);
    void setMarkWidth(int width);

protected:
    void highlightBlock(const QString& text) override;

private:
    int m_markWidth = 0;
};

} // namespace varnulo
