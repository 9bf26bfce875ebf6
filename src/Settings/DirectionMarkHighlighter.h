#pragma once

#include <QSyntaxHighlighter>

#include <functional>

namespace varnulo {

// Makes room in the command field's layout for the marks it draws over characters that show nothing
// of their own: every direction control, and a stand-in for a character the document cannot hold
// (see CommandDisplayText). Such a character is drawn in no ink and followed by `width` pixels, in
// which the field paints its mark. Formats only; the text stays as it is.
class DirectionMarkHighlighter final : public QSyntaxHighlighter {
public:
    // `isMarkedStandIn` tells whether a stand-in at that document position stands for a command
    // character (rather than being the command's own character).
    DirectionMarkHighlighter(QTextDocument* document, std::function<bool(int)> isMarkedStandIn);
    void setMarkWidth(int width);

protected:
    void highlightBlock(const QString& text) override;

private:
    std::function<bool(int)> m_isMarkedStandIn;
    int m_markWidth = 0;
};

} // namespace varnulo
