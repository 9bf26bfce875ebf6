#pragma once

#include "Settings/CommandEdit.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace varnulo {

// A command as the command field's document holds it. Qt lays out a whole block (paragraph) at
// once, and a block of one long line without blanks costs seconds (quadratic in its length), so
// every line longer than `blockLength` is cut into blocks of at most that length by "soft" breaks
// that are not part of the command. Every block end of the shown text is a paragraph separator;
// each one knows the command text it stands for: nothing for a soft break, and the command's own
// line end ("\n", "\r\n", "\r", ...) otherwise, so those come back byte for byte. Everything
// between block ends is the command's text unchanged.
//
// Everything else is the command's own characters, direction controls included: the field draws
// their marks over them and keeps them from taking effect where it paints. Only the two characters a
// document turns into block ends wherever they come (U+FDD0 and U+FDD1, which it keeps for frames)
// are held as a stand-in of no width (`standIn`), and the field draws their marks over it. What the
// field hands out (copies, drags, what assistive tools read) is taken from the command, never from
// the document.
//
// What always holds: the line ends are the command's own, read from left to right ("\r\n" is one);
// a soft break has command text on both sides, never a line end, and never splits a surrogate pair.
class CommandDisplayText final {
public:
    static constexpr int blockLength = 1000;

    // How the shown text changed: `removed` characters at `start` became `inserted`.
    struct ShownChange {
        int start = 0;
        int removed = 0;
        QString inserted;
    };

    explicit CommandDisplayText(const QString& command = {});

    // The length of the line end that starts at `index` ("\r\n" counts 2), or 0.
    static int lineEndLength(const QString& text, qsizetype index);
    // The length of the line end that ends just before `index`, or 0.
    static int lineEndLengthBefore(const QString& text, qsizetype index);

    // What stands in the document for a command character it cannot hold.
    static constexpr char16_t standIn = 0x206A;
    static bool needsStandIn(QChar commandCharacter);

    const QString& command() const { return m_command; }
    // The text a document built from it reads back (QTextDocument::toRawText()).
    const QString& shown() const { return m_shown; }
    bool hasSoftBreaks() const;
    // Whether the block end at this position of the shown text is a soft break.
    bool isSoftBreakAt(int shownPosition) const;

    int commandPosition(int shownPosition) const;
    // Where a command position is shown; at a soft break, the end of the block before it.
    int shownPosition(int commandPosition) const;
    // The command text behind a range of the shown text (what a copied selection holds).
    QString commandText(int shownStart, int shownEnd) const;

    // Applies an edit to the command, and gives how the shown text changes with it. Only the blocks
    // the edit touches are cut anew, so a keystroke in a long line stays cheap.
    ShownChange apply(const CommandEdit& edit);
    // The least change that turns `before` into `after`. Where equal neighbours leave it open, it
    // begins no later than `changedFrom` (-1: anywhere).
    static ShownChange difference(QStringView before, QStringView after, int changedFrom = -1);
    // The document was changed in some other way and now reads `shown`: the command edit that
    // matches it. Block ends that came in read as line feeds. `changedFrom` (-1: unknown) is where
    // the document says the change began; it settles which of equal neighbours changed.
    CommandEdit editForShown(const QString& shown, int changedFrom) const;

private:
    struct BlockEnd {
        int shownPosition = 0;
        QString commandText; // empty: a soft break
    };
    struct Shown {
        QString text;
        QList<BlockEnd> ends;
    };
    // The part of the shown text an edit makes anew, and the command text it will show.
    struct Region {
        int start = 0;
        int end = 0;
        QString replacement;
    };

    // Cuts every line longer than `blockLength` after each `blockLength` characters, or (`evenly`)
    // into as few pieces of even length.
    static Shown show(const QString& command, bool evenly);
    static void appendRun(Shown& shown, QStringView run, bool evenly);
    Region regionFor(int editStart, int editEnd, const QString& text) const;
    qsizetype blockIndexAt(int shownPosition) const;
    int blockStart(qsizetype block) const;
    int blockEnd(qsizetype block) const;
    bool endsInLineEnd(qsizetype block) const;

    QString m_command;
    QString m_shown;
    QList<BlockEnd> m_blockEnds; // ascending by position
};

} // namespace varnulo
