#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace varnulo {

// A command as the command field's document holds it. Qt lays out a whole block (paragraph) at
// once, and a block of one long line without blanks costs seconds (quadratic in its length), so
// every line longer than `blockLength` is cut into blocks of at most that length by "soft" breaks
// that are not part of the command. Every block end of the shown text is a paragraph separator;
// each one knows the command text it stands for: nothing for a soft break, and the command's own
// line end ("\n", "\r\n", "\r", ...) otherwise, so those come back byte for byte. Everything
// between block ends is the command's text unchanged.
class CommandDisplayText final {
public:
    static constexpr int blockLength = 1000;

    explicit CommandDisplayText(const QString& command = {});

    const QString& command() const { return m_command; }
    // The text a document built from it reads back (QTextDocument::toRawText()).
    const QString& shown() const { return m_shown; }
    bool hasSoftBreaks() const;
    int softBreakCount() const;
    // Whether the block end at this position of the shown text is a soft break.
    bool isSoftBreakAt(int shownPosition) const;

    // The document now reads `shown`: the command takes over what changed. Block ends that were
    // typed or pasted become line feeds; block ends that went away take their command text along.
    // Gives the range of the new shown text that was inserted.
    std::pair<int, int> adoptShown(const QString& shown);
    // The command text behind a range of the shown text (what a copied selection holds).
    QString commandText(int shownStart, int shownEnd) const;
    // Positions of the shown text where soft breaks would cut the blocks that meet the range into
    // pieces of at most `blockLength`; `insertSoftBreaks` records them once inserted.
    QList<int> softBreaksNeeded(int shownStart, int shownEnd) const;
    void insertSoftBreaks(const QList<int>& ascendingPositions);

private:
    struct BlockEnd {
        int shownPosition = 0;
        QString commandText; // empty: a soft break
    };

    int commandPosition(int shownPosition) const;
    int blockStartBefore(int shownPosition) const;
    int blockEndFrom(int shownPosition) const;

    QString m_command;
    QString m_shown;
    QList<BlockEnd> m_blockEnds; // ascending by position
};

} // namespace varnulo
