// The command field against a plain model: generated edit sequences over commands with mixed line
// ends, long lines and emoji at the display's cuts, each made to the real field with real events
// and to a plain string, compared after every step.
//
// VARNULO_COMMAND_FIELD_SEED (a number) starts from another seed; VARNULO_COMMAND_FIELD_SEQUENCES
// runs more or fewer sequences, split into four tests of a quarter each. A failure prints the seed
// of its sequence and the steps that led there; that seed with one sequence runs it alone.
#include "Settings/CommandDisplayText.h"
#include "Settings/CommandField.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace varnulo::test {
namespace {

constexpr int block = CommandDisplayText::blockLength;

quint64 environmentNumber(const char* name, quint64 fallback)
{
    bool ok = false;
    const quint64 value = qEnvironmentVariable(name).toULongLong(&ok);
    return ok ? value : fallback;
}

// ---- The plain model: a command string and what a plain text editor does to it. ----

bool isLineEndCharacter(QChar character)
{
    // The model ends a line only at LF, CR or QChar::ParagraphSeparator. The generator's U+2028
    // piece is not among them, so it stays inside its line for every model operation below.
    return character == u'\n' || character == u'\r' || character == QChar::ParagraphSeparator;
}

// The line ends of a text, read from the left: each one's start and length.
std::vector<std::pair<int, int>> lineEndsOf(const QString& text)
{
    // The result is ordered by position, and each CR LF pair is one end of length 2. For example,
    // "a\r\nb\rc" gives (1,2) and (4,1): the LF at 2 is skipped by the extra index step, so it is
    // not counted again as an end of its own.
    std::vector<std::pair<int, int>> ends;
    for (int index = 0; index < text.size(); ++index) {
        if (!isLineEndCharacter(text.at(index))) {
            continue;
        }
        const bool pair = text.at(index) == u'\r' && index + 1 < text.size() && text.at(index + 1) == u'\n';
        ends.emplace_back(index, pair ? 2 : 1);
        index += pair ? 1 : 0;
    }
    return ends;
}

// Holds the text the field is expected to store, with undo and redo kept as whole-text snapshots.
// `typing` and `typingEnd` let consecutive typed insertions, each landing exactly where the last
// one ended, share one undo snapshot.
struct PlainCommand {
    QString text;
    std::vector<QString> undoStack;
    std::vector<QString> redoStack;
    bool typing = false;
    int typingEnd = -1;

    // Gives the length of the line end that finishes exactly at `position`, or 0 if none does.
    // Backspace uses it so that a CR LF before the cursor is removed as one unit.
    int lineEndEndingAt(int position) const
    {
        for (const auto& [start, length] : lineEndsOf(text)) {
            if (start + length == position) {
                return length;
            }
        }
        return 0;
    }
    // Gives the length of the line end that begins exactly at `position`, or 0 if none does.
    // Forward delete uses it to remove a whole CR LF at once.
    int lineEndStartingAt(int position) const
    {
        for (const auto& [start, length] : lineEndsOf(text)) {
            if (start == position) {
                return length;
            }
        }
        return 0;
    }
    // The line around `position`: its start and end.
    std::pair<int, int> lineAround(int position) const
    {
        // Ends at or before `position` move the start past them, and the first end at or after it
        // sets the end. For example, in "ab\ncd" position 4 gives (3,5), position 2 gives (0,2)
        // and position 3 gives (3,5).
        int start = 0;
        int end = static_cast<int>(text.size());
        for (const auto& [at, length] : lineEndsOf(text)) {
            if (at + length <= position) {
                start = at + length;
            } else if (at >= position) {
                end = at;
                break;
            }
        }
        return {start, end};
    }
    // Where Qt's text cursor moves from `position` inside its whole line.
    int cursorMove(int position, bool forward, QTextLayout::CursorMode mode) const
    {
        // Lays out only the surrounding line, so Qt's own character and word boundaries decide the
        // move, and no move crosses a line end. The result is shifted back by the line's start
        // into command positions: a line starting at 3 with `position` 5 is asked about offset 2.
        const auto [start, end] = lineAround(position);
        const QTextLayout layout(text.mid(start, end - start));
        return start + (forward ? layout.nextCursorPosition(position - start, mode) : layout.previousCursorPosition(position - start, mode));
    }

    // A command shown anew: a different one forgets the history.
    void show(const QString& command)
    {
        // Showing the same command again keeps the undo history and any typing run. Only a
        // different text resets both stacks and the typing state.
        if (command != text) {
            text = command;
            undoStack.clear();
            redoStack.clear();
            typing = false;
        }
    }
    // A replacement that leaves the text unchanged is ignored entirely: no snapshot is pushed and
    // redo is kept. Otherwise redo is cleared. For example, typing "a" at 4 sets typingEnd to 5.
    // Then "z" typed at 5 with no selection only moves typingEnd to 6, so one undo removes both.
    // Any untyped edit, a selection, or typing elsewhere pushes a new snapshot.
    void replace(int start, int end, const QString& inserted, bool typed = false)
    {
        QString changed = text;
        changed.replace(start, end - start, inserted);
        if (changed == text) {
            return;
        }
        redoStack.clear();
        if (typed && typing && start == end && start == typingEnd) {
            typingEnd += static_cast<int>(inserted.size());
        } else {
            undoStack.push_back(text);
            typing = typed;
            typingEnd = start + static_cast<int>(inserted.size());
        }
        text = changed;
    }
    void backspace(int start, int end, bool word)
    {
        // Cases are tried in order: a selection, the text's start, a line end just before the
        // cursor, a word, and then one code point. Without Ctrl, a surrogate pair goes as a whole
        // but only one code point is removed. So Backspace after a two-code-point emoji removes
        // just its second code point (two units).
        if (start != end) {
            return replace(start, end, {});
        }
        if (start == 0) {
            return;
        }
        if (const int lineEnd = lineEndEndingAt(start)) {
            return replace(start - lineEnd, start, {});
        }
        if (word) {
            return replace(cursorMove(start, false, QTextLayout::SkipWords), start, {});
        }
        const bool pair = start >= 2 && text.at(start - 1).isLowSurrogate() && text.at(start - 2).isHighSurrogate();
        replace(start - (pair ? 2 : 1), start, {});
    }
    void forwardDelete(int start, int end, bool word)
    {
        // After the selection, end-of-text and line-end cases, Delete removes up to the line
        // layout's next cursor position. Unlike Backspace above, that step can span several code
        // points. Ctrl+Delete uses the word boundary instead.
        if (start != end) {
            return replace(start, end, {});
        }
        if (start == text.size()) {
            return;
        }
        if (const int lineEnd = lineEndStartingAt(start)) {
            return replace(start, start + lineEnd, {});
        }
        replace(start, cursorMove(start, true, word ? QTextLayout::SkipWords : QTextLayout::SkipCharacters), {});
    }
    void deleteToLineEnd(int anchor, int position)
    {
        // Only the cursor's own line sets the end, while the anchor stays where it is, so the
        // direction of the selection matters. In "echo one\necho two", anchor 5 with position 14
        // deletes [5,17) and leaves "echo ". Anchor 14 with position 5 deletes [8,14) and leaves
        // "echo onetwo".
        const int end = lineAround(position).second;
        replace(std::min(anchor, end), std::max(anchor, end), {});
    }
    void move(int start, int end, int at)
    {
        // Dropping inside the moved range or at either of its edges changes nothing. Otherwise the
        // target is shifted left by the moved length when it lies after the range. For example,
        // "abcdef" moving [1,3) to 5 gives "adef" and then inserts at 3, giving "adebcf".
        if (at >= start && at <= end) {
            return;
        }
        const QString moved = text.mid(start, end - start);
        QString changed = text;
        changed.remove(start, end - start);
        changed.insert(at > end ? at - (end - start) : at, moved);
        if (changed != text) {
            redoStack.clear();
            undoStack.push_back(text);
            typing = false;
            text = changed;
        }
    }
    void undo()
    {
        // Undo ends any typing run even when there is nothing to undo, so the next typed character
        // starts a new snapshot.
        typing = false;
        if (!undoStack.empty()) {
            redoStack.push_back(text);
            text = undoStack.back();
            undoStack.pop_back();
        }
    }
    void redo()
    {
        // Like undo, redo always ends the typing run, and with an empty redo stack it leaves the
        // text as it is.
        typing = false;
        if (!redoStack.empty()) {
            undoStack.push_back(text);
            text = redoStack.back();
            redoStack.pop_back();
        }
    }
};

// ---- Generated text. ----

class Generator {
public:
    // The 64-bit seed is folded into 32 bits by XORing its halves. The same seed therefore always
    // reproduces the same sequence, which is what lets a printed seed be run alone.
    explicit Generator(quint64 seed) : m_random(static_cast<quint32>(seed ^ (seed >> 32))) {}

    // Gives a number in [0, bound), and 0 for a bound of zero or less, so an empty text or a
    // zero-sized area still yields position 0.
    int below(int bound) { return bound <= 0 ? 0 : static_cast<int>(m_random.bounded(bound)); }
    bool chance(int percent) { return below(100) < percent; }

    QString lineEnd()
    {
        // CR LF and LF are each listed twice, so each is drawn with chance 2/6, while CR and the
        // paragraph separator get 1/6 each.
        static const QStringList ends = {QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r"),
                                         QStringLiteral("\u2029"), QStringLiteral("\r\n"), QStringLiteral("\n")};
        return ends.at(below(static_cast<int>(ends.size())));
    }
    QString piece()
    {
        // Plain ASCII words, spaces and a tab are mixed with characters of several UTF-16 units
        // and with direction controls. Edits therefore meet surrogate pairs, word boundaries and
        // the caption's trigger.
        static const QStringList pieces = {
            QStringLiteral("a"),      QStringLiteral("b"),      QStringLiteral("z"),  QStringLiteral(" "),
            QStringLiteral("  "),     QStringLiteral("echo"),   QStringLiteral("-"),  QStringLiteral("."),
            QStringLiteral("/tmp/x"), QStringLiteral("\U0001F600"), QStringLiteral("\U0001F44D\U0001F3FD"),
            QStringLiteral("\u00A0"), QStringLiteral("\u2028"), QStringLiteral("\t"), QStringLiteral("\u00E9"),
            QStringLiteral("\u65E5\u672C"), QStringLiteral("'q'"), QStringLiteral("$HOME"), QStringLiteral("9"),
            QStringLiteral("\u202E"), QStringLiteral("\u2067x\u2069"), QStringLiteral("\u202Bq\u202C"),
        };
        return pieces.at(below(static_cast<int>(pieces.size())));
    }
    // A line of about `length` characters; a long one has an emoji where the display cuts it.
    QString line(int length)
    {
        // Pieces are appended until the length is reached, so a line can overshoot by one piece.
        // In a line longer than `block`, once the text is between block-3 and block-1 units long,
        // it is padded with x to block-1 units 70% of the time. An emoji then follows, so its
        // surrogate pair occupies units block-1 and block, across the display's cut.
        QString text;
        while (text.size() < length) {
            if (length > block && text.size() >= block - 3 && text.size() < block && chance(70)) {
                text += QString(block - 1 - text.size(), u'x') + QStringLiteral("\U0001F600");
                continue;
            }
            text += piece();
        }
        return text;
    }
    QString command()
    {
        QString text;
        // One to five lines are made. Kinds 0–1 (20%) are long lines of block to 3*block-1 units,
        // kinds 2–3 (20%) are empty lines, and the rest are under 40 units. Every line but the
        // last ends in a line end, and the last one does in 20% of commands.
        const int lines = 1 + below(5);
        for (int index = 0; index < lines; ++index) {
            const int kind = below(10);
            text += line(kind < 2 ? block + below(2 * block) : kind < 4 ? 0 : below(40));
            if (index + 1 < lines || chance(20)) {
                text += lineEnd();
            }
        }
        return text;
    }
    // Text a user pastes or drops: a few pieces and line ends, now and then a long line.
    QString pasted()
    {
        // A long line comes 8% of the time. Otherwise the text is one to six items, each of which
        // is a line end with chance 25%.
        if (chance(8)) {
            return line(block + below(2 * block));
        }
        QString text;
        const int pieces = 1 + below(6);
        for (int index = 0; index < pieces; ++index) {
            text += chance(25) ? lineEnd() : piece();
        }
        return text;
    }
    QString typed()
    {
        // Each entry is what one key press types, and some of them are a surrogate pair or a
        // direction control.
        static const QStringList keys = {QStringLiteral("a"), QStringLiteral("z"), QStringLiteral(" "),
                                         QStringLiteral("\U0001F600"), QStringLiteral("\u00E9"), QStringLiteral("-"),
                                         QStringLiteral("\u65E5"), QStringLiteral("\u202E")};
        return keys.at(below(static_cast<int>(keys.size())));
    }

private:
    QRandomGenerator m_random;
};

// ---- Reading the field's display independently. ----

// Checks that the shown text is the model's command cut into bounded blocks, and gives the command
// position of every shown position. Which block ends are cuts the display says itself.
struct DisplayCheck {
    // Indexed by shown position from 0 to the shown length. A separator's position maps to the
    // command position where its line end, or nothing for a cut, begins.
    std::vector<int> commandAt;
    // An empty failure means the display matched the command.
    QString failure;
};

// Walks the document's blocks between paragraph separators while keeping the command position
// `at`. Each block must equal the command's text there and stay within block+1 units. A cut
// consumes no command characters, while any other separator must sit on a command line end and
// consumes its 1 or 2 units. For example, "ab\r\ncd" shown as two blocks ends with `at` equal to
// 6, the command's length.
DisplayCheck checkDisplay(const CommandField& field, const QString& command)
{
    DisplayCheck check;
    const QString shown = field.document()->toRawText();
    // Maps each line end's start to its length and every other position to 0. It is sized one past
    // the command so the end position is a valid index.
    std::vector<int> lineEndAt(command.size() + 1, 0);
    for (const auto& [start, length] : lineEndsOf(command)) {
        lineEndAt[start] = length;
    }
    check.commandAt.assign(shown.size() + 1, 0);
    int at = 0;
    int blockStart = 0;
    // Runs once per block, that is one more time than there are separators, and leaves after the
    // block that has no separator after it.
    for (int index = 0;; ++index) {
        const qsizetype separator = shown.indexOf(QChar::ParagraphSeparator, blockStart);
        const int blockEnd = separator < 0 ? static_cast<int>(shown.size()) : static_cast<int>(separator);
        const QStringView text = QStringView(shown).mid(blockStart, blockEnd - blockStart);
        for (int offset = 0; offset <= text.size(); ++offset) {
            check.commandAt[blockStart + offset] = at + offset;
        }
        // The document holds the command's own characters, but for a stand-in of those it cannot hold.
        QString expected = command.mid(at, text.size());
        for (QChar& character : expected) {
            if (CommandDisplayText::needsStandIn(character)) {
                character = QChar(CommandDisplayText::standIn);
            }
        }
        if (expected != text) {
            check.failure = QStringLiteral("block %1 does not show the command's text at %2").arg(index).arg(at);
            return check;
        }
        // A shown block longer than block+1 units is a failure even when its text matches.
        if (text.size() > block + 1) {
            check.failure = QStringLiteral("block %1 holds %2 characters").arg(index).arg(text.size());
            return check;
        }
        at += static_cast<int>(text.size());
        if (separator < 0) {
            break;
        }
        // A cut must have text on both sides and must not fall between a high and a low surrogate.
        // `nextEmpty` being false guarantees that blockEnd+1 is inside the shown text before it is
        // read.
        if (field.displayText().isSoftBreakAt(blockEnd)) {
            const bool nextEmpty = blockEnd + 1 >= shown.size() || shown.at(blockEnd + 1) == QChar::ParagraphSeparator;
            if (text.isEmpty() || nextEmpty || (text.back().isHighSurrogate() && shown.at(blockEnd + 1).isLowSurrogate())) {
                check.failure = QStringLiteral("the cut after block %1 has no text beside it or splits a pair").arg(index);
                return check;
            }
        } else if (at >= command.size() || lineEndAt[at] == 0) {
            check.failure = QStringLiteral("block %1 ends in a line end the command has not at %2").arg(index).arg(at);
            return check;
        } else {
            at += lineEndAt[at];
        }
        blockStart = blockEnd + 1;
    }
    // Every command character must have been accounted for once the last block is read, so a
    // display that stops early fails here.
    if (at != command.size()) {
        check.failure = QStringLiteral("the display shows %1 of %2 command characters").arg(at).arg(command.size());
    }
    return check;
}

// Whether the text holds one of the twelve direction controls the caption is about.
bool holdsDirectionControl(const QString& text)
{
    // A single character from the list anywhere in the text is enough.
    static const QString controls = QStringLiteral("\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069");
    return std::any_of(text.cbegin(), text.cend(), [](QChar character) { return controls.contains(character); });
}

QString visible(const QString& text)
{
    QString shown;
    for (const QChar character : text.left(120)) {
        if (character == u'\r') {
            shown += QStringLiteral("\\r");
        } else if (character == u'\n') {
            shown += QStringLiteral("\\n");
        } else if (character.unicode() < 0x20 || character.unicode() > 0x7E) {
            shown += QStringLiteral("\\u%1").arg(character.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            shown += character;
        }
    }
    return text.size() > 120 ? shown + QStringLiteral("...(%1)").arg(text.size()) : shown;
}

// Where a stored command first differs from the expected one, with what is around it.
QString difference(const QString& stored, const QString& expected)
{
    // `at` becomes the first differing index, or the shorter length when one text is a prefix of
    // the other. Up to 20 units before it and 60 units from there are shown of each text.
    qsizetype at = 0;
    while (at < stored.size() && at < expected.size() && stored.at(at) == expected.at(at)) {
        ++at;
    }
    const qsizetype from = std::max<qsizetype>(0, at - 20);
    return QStringLiteral("from %1 stored %2\n expected %3 (%4 and %5 characters)")
        .arg(at)
        .arg(visible(stored.mid(from, 60)), visible(expected.mid(from, 60)))
        .arg(stored.size())
        .arg(expected.size());
}

// ---- The sequences. ----

class Sequence {
public:
    // `keysOnly`: only what keys do, by every binding the platform has (X11's Ctrl+K and
    // Ctrl+Shift+Insert among them).
    Sequence(CommandField& field, PlainCommand& model, quint64 seed, bool keysOnly = false)
        : m_field(field), m_model(model), m_random(seed), m_keysOnly(keysOnly)
    {
    }

    // Runs `steps` random edits; gives what went wrong, or nothing.
    QString run(int steps)
    {
        // The model decides whether history survives, and the field is given the same text. It
        // must store that text exactly before any edit is made.
        m_model.show(m_random.command());
        m_field.setCommand(m_model.text);
        m_log << QStringLiteral("command %1").arg(visible(m_model.text));
        if (m_field.command() != m_model.text) {
            return QStringLiteral("the field did not take the command");
        }
        // Each step checks the display against the model, picks a selection in shown positions,
        // clears that step's observations, makes one edit to both the field and the model, and
        // then compares stored text, emitted signal and caption.
        for (int step = 0; step < steps; ++step) {
            DisplayCheck display = checkDisplay(m_field, m_model.text);
            if (!display.failure.isEmpty()) {
                return display.failure;
            }
            select(display);
            const QString before = m_model.text;
            // These are cleared before the edit so that only this step's signal and document
            // changes are judged.
            m_emitted.reset();
            m_longBlock = false;
            m_assistive = false;
            if (m_keysOnly) {
                editByKey(display);
            } else {
                edit(display);
            }
            // What the field itself puts in the document is cut before it gets there; an assistive
            // tool's change is the document's own until the field takes it over.
            if (m_longBlock && !m_assistive) {
                return QStringLiteral("the document held a block longer than the bound");
            }
            if (m_field.command() != m_model.text) {
                return difference(m_field.command(), m_model.text);
            }
            // A changed command must be reported with exactly the new text, and an unchanged one
            // must not be reported at all. Only the last emission of the step is kept.
            if ((m_model.text != before) != m_emitted.has_value() || (m_emitted && *m_emitted != m_model.text)) {
                return QStringLiteral("the field did not report exactly its change");
            }
            // The caption must exist and be visible exactly when the model's command holds a
            // direction control.
            if (!m_field.hint() || m_field.hint()->isHidden() == holdsDirectionControl(m_model.text)) {
                return QStringLiteral("the caption did not follow the command's direction controls");
            }
        }
        // The steps check the display before each edit, so the state after the last edit is
        // checked here.
        const DisplayCheck last = checkDisplay(m_field, m_model.text);
        return last.failure;
    }

    // Gives every logged step on its own line, starting with the command the sequence began with.
    QString log() const { return m_log.join(QLatin1Char('\n')); }
    // Must be called before run, or no signal or long block is seen. Both connections use
    // `m_watching` as their context, so they end with this Sequence. The next sequence on the same
    // field then sees only its own.
    void watch()
    {
        QObject::connect(&m_field, &CommandField::commandEdited, &m_watching, [this](const QString& command) { m_emitted = command; });
        QObject::connect(m_field.document(), &QTextDocument::contentsChange, &m_watching, [this](int from, int, int added) {
            const QTextDocument* document = m_field.document();
            // Visits each block touched by the change, from `from` through from+added. length()-1
            // leaves out the block's separator, so a block with more than block+1 characters sets
            // the flag.
            for (QTextBlock shown = document->findBlock(from); shown.isValid() && shown.position() <= from + added;
                 shown = shown.next()) {
                m_longBlock = m_longBlock || shown.length() - 1 > block + 1;
            }
        });
    }

private:
    // A position of the shown text, often next to a block end, never inside a surrogate pair.
    int shownPosition()
    {
        // Works in document positions. Half the time the position is moved to within two units of
        // a random separator and clamped to the text. A position between a high and a low
        // surrogate is moved back by one.
        const QString shown = m_field.document()->toRawText();
        int position = m_random.below(static_cast<int>(shown.size()) + 1);
        if (m_random.chance(50)) {
            QList<int> ends;
            for (int index = 0; index < shown.size(); ++index) {
                if (shown.at(index) == QChar::ParagraphSeparator) {
                    ends << index;
                }
            }
            if (!ends.isEmpty()) {
                position = std::clamp(ends.at(m_random.below(static_cast<int>(ends.size()))) + m_random.below(5) - 2, 0,
                                      static_cast<int>(shown.size()));
            }
        }
        if (position > 0 && position < shown.size() && shown.at(position).isLowSurrogate() && shown.at(position - 1).isHighSurrogate()) {
            --position;
        }
        return position;
    }

    // The anchor is a second random position 30% of the time, and the same position otherwise,
    // which leaves no selection. The resulting selection is handed to the field.
    void select(const DisplayCheck&)
    {
        QTextCursor cursor = m_field.textCursor();
        const int position = shownPosition();
        cursor.setPosition(m_random.chance(30) ? shownPosition() : position);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        m_field.setTextCursor(cursor);
    }

    // Uses a random one of the platform's bindings, so every binding is exercised over many steps.
    // The standard key must have at least one binding, which edit checks only for DeleteEndOfLine.
    void key(QKeySequence::StandardKey standard)
    {
        const QList<QKeySequence> bindings = QKeySequence::keyBindings(standard);
        QTest::keySequence(&m_field, bindings.at(m_random.below(static_cast<int>(bindings.size()))));
    }

    // Translates the field's cursor into command positions through commandAt, then draws an action
    // by weight. For example, a choice of 50 pastes and 85 selects all and types. On a platform
    // without a delete-to-line-end binding, choices 96–99 change nothing.
    void edit(const DisplayCheck& display)
    {
        const QTextCursor cursor = m_field.textCursor();
        const int anchor = display.commandAt.at(cursor.anchor());
        const int position = display.commandAt.at(cursor.position());
        const int start = std::min(anchor, position);
        const int end = std::max(anchor, position);
        const QString selection = QStringLiteral("[%1,%2)").arg(start).arg(end);
        const int choice = m_random.below(100);
        if (choice < 18) {
            const QString text = m_random.typed();
            m_log << QStringLiteral("type %1 at %2").arg(visible(text), selection);
            // Key_unknown with text makes the field see typed text. The model is told the edit is
            // typed, so consecutive key presses can share one undo snapshot.
            QTest::sendKeyEvent(QTest::Click, &m_field, Qt::Key_unknown, text, Qt::NoModifier);
            m_model.replace(start, end, text, true);
        } else if (choice < 22) {
            const bool shift = m_random.chance(50);
            m_log << QStringLiteral("%1Return at %2").arg(shift ? QStringLiteral("Shift+") : QString(), selection);
            // Return and Shift+Return are both expected to insert a single LF.
            QTest::keyClick(&m_field, Qt::Key_Return, shift ? Qt::ShiftModifier : Qt::NoModifier);
            m_model.replace(start, end, QStringLiteral("\n"));
        } else if (choice < 32) {
            const bool shift = m_random.chance(40);
            m_log << QStringLiteral("%1Backspace at %2").arg(shift ? QStringLiteral("Shift+") : QString(), selection);
            // Shift+Backspace is expected to delete exactly as Backspace does.
            QTest::keyClick(&m_field, Qt::Key_Backspace, shift ? Qt::ShiftModifier : Qt::NoModifier);
            m_model.backspace(start, end, false);
        } else if (choice < 39) {
            m_log << QStringLiteral("Delete at %1").arg(selection);
            key(QKeySequence::Delete);
            m_model.forwardDelete(start, end, false);
        } else if (choice < 44) {
            m_log << QStringLiteral("Ctrl+Backspace at %1").arg(selection);
            key(QKeySequence::DeleteStartOfWord);
            m_model.backspace(start, end, true);
        } else if (choice < 49) {
            m_log << QStringLiteral("Ctrl+Delete at %1").arg(selection);
            key(QKeySequence::DeleteEndOfWord);
            m_model.forwardDelete(start, end, true);
        } else if (choice < 57) {
            const QString text = m_random.pasted();
            m_log << QStringLiteral("paste %1 at %2").arg(visible(text), selection);
            // The clipboard is set just before the paste key, so the model knows what is pasted.
            QApplication::clipboard()->setText(text);
            key(QKeySequence::Paste);
            m_model.replace(start, end, text);
        } else if (choice < 61) {
            m_log << QStringLiteral("cut %1").arg(selection);
            key(QKeySequence::Cut);
            // When a selection is cut, the clipboard must hold exactly the selected command text,
            // line ends included. Otherwise the model's text becomes a marker, so the comparison
            // right after fails and prints it.
            if (start != end && QApplication::clipboard()->text() != m_model.text.mid(start, end - start)) {
                m_model.text = QStringLiteral("<the cut text was not on the clipboard>");
                return;
            }
            m_model.replace(start, end, {});
        } else if (choice < 69) {
            drop(start, end, true);
        } else if (choice < 72) {
            drop(start, end, false);
        } else if (choice < 80) {
            m_log << QStringLiteral("undo");
            key(QKeySequence::Undo);
            m_model.undo();
        } else if (choice < 84) {
            m_log << QStringLiteral("redo");
            key(QKeySequence::Redo);
            m_model.redo();
        } else if (choice < 87) {
            const QString text = m_random.typed();
            m_log << QStringLiteral("select all, type %1").arg(visible(text));
            key(QKeySequence::SelectAll);
            QTest::sendKeyEvent(QTest::Click, &m_field, Qt::Key_unknown, text, Qt::NoModifier);
            m_model.replace(0, static_cast<int>(m_model.text.size()), text, true);
        } else if (choice < 90) {
            const QString text = m_random.pasted();
            m_log << QStringLiteral("input method commits %1 at %2").arg(visible(text), selection);
            // A commit with no preedit text is expected to act like a paste: it replaces the
            // selection and makes its own undo snapshot.
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QApplication::sendEvent(&m_field, &commit);
            m_model.replace(start, end, text);
        } else if (choice < 96) {
            assistiveEdit(start, end);
        } else if (!QKeySequence::keyBindings(QKeySequence::DeleteEndOfLine).isEmpty()) {
            // Logs anchor and position rather than start and end, because the direction of the
            // selection changes the result.
            m_log << QStringLiteral("delete to line end from %1 at %2").arg(anchor).arg(position);
            key(QKeySequence::DeleteEndOfLine);
            m_model.deleteToLineEnd(anchor, position);
        }
    }

    // What keys do, by a random one of each action's bindings. Paste takes the clipboard, except
    // for Ctrl+Shift+Insert under X11, which takes the X selection as Qt's own editors do: the two
    // hold different texts, so the model tells them apart.
    void editByKey(const DisplayCheck& display)
    {
        // The same translation as in edit, with weights over key actions only. Return here has no
        // Shift, and the last 18% always deletes to the line end.
        const QTextCursor cursor = m_field.textCursor();
        const int anchor = display.commandAt.at(cursor.anchor());
        const int position = display.commandAt.at(cursor.position());
        const int start = std::min(anchor, position);
        const int end = std::max(anchor, position);
        const QString selection = QStringLiteral("[%1,%2)").arg(start).arg(end);
        const int choice = m_random.below(100);
        if (choice < 15) {
            const QString text = m_random.typed();
            m_log << QStringLiteral("type %1 at %2").arg(visible(text), selection);
            QTest::sendKeyEvent(QTest::Click, &m_field, Qt::Key_unknown, text, Qt::NoModifier);
            m_model.replace(start, end, text, true);
        } else if (choice < 20) {
            m_log << QStringLiteral("Return at %1").arg(selection);
            QTest::keyClick(&m_field, Qt::Key_Return);
            m_model.replace(start, end, QStringLiteral("\n"));
        } else if (choice < 28) {
            // Backspace has no binding of its own: the key is the key.
            m_log << QStringLiteral("Backspace at %1").arg(selection);
            QTest::keyClick(&m_field, Qt::Key_Backspace);
            m_model.backspace(start, end, false);
        } else if (choice < 34) {
            m_log << QStringLiteral("Delete at %1").arg(selection);
            key(QKeySequence::Delete);
            m_model.forwardDelete(start, end, false);
        } else if (choice < 39) {
            m_log << QStringLiteral("Ctrl+Backspace at %1").arg(selection);
            key(QKeySequence::DeleteStartOfWord);
            m_model.backspace(start, end, true);
        } else if (choice < 44) {
            m_log << QStringLiteral("Ctrl+Delete at %1").arg(selection);
            key(QKeySequence::DeleteEndOfWord);
            m_model.forwardDelete(start, end, true);
        } else if (choice < 60) {
            const QList<QKeySequence> bindings = QKeySequence::keyBindings(QKeySequence::Paste);
            const QKeySequence binding = bindings.at(m_random.below(static_cast<int>(bindings.size())));
            const QString copied = m_random.pasted();
            // The "sel" prefix keeps the selection's text different from the clipboard's, so a
            // paste from the wrong source shows in the comparison.
            const QString selected = QStringLiteral("sel") + m_random.pasted();
            QApplication::clipboard()->setText(copied);
            // Only Ctrl+Shift+Insert, and only on a platform with a selection, reads the
            // selection. Every other binding reads the clipboard.
            const bool fromSelection = QApplication::clipboard()->supportsSelection()
                && binding == QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Insert);
            if (QApplication::clipboard()->supportsSelection()) {
                QApplication::clipboard()->setText(selected, QClipboard::Selection);
            }
            const QString text = fromSelection ? selected : copied;
            m_log << QStringLiteral("paste by %1 %2 at %3").arg(binding.toString(), visible(text), selection);
            QTest::keySequence(&m_field, binding);
            m_model.replace(start, end, text);
        } else if (choice < 65) {
            m_log << QStringLiteral("cut %1").arg(selection);
            key(QKeySequence::Cut);
            if (start != end && QApplication::clipboard()->text() != m_model.text.mid(start, end - start)) {
                m_model.text = QStringLiteral("<the cut text was not on the clipboard>");
                return;
            }
            m_model.replace(start, end, {});
        } else if (choice < 73) {
            m_log << QStringLiteral("undo");
            key(QKeySequence::Undo);
            m_model.undo();
        } else if (choice < 78) {
            m_log << QStringLiteral("redo");
            key(QKeySequence::Redo);
            m_model.redo();
        } else if (choice < 82) {
            const QString text = m_random.typed();
            m_log << QStringLiteral("select all, type %1").arg(visible(text));
            key(QKeySequence::SelectAll);
            QTest::sendKeyEvent(QTest::Click, &m_field, Qt::Key_unknown, text, Qt::NoModifier);
            m_model.replace(0, static_cast<int>(m_model.text.size()), text, true);
        } else {
            m_log << QStringLiteral("delete to line end from %1 at %2").arg(anchor).arg(position);
            key(QKeySequence::DeleteEndOfLine);
            m_model.deleteToLineEnd(anchor, position);
        }
    }

    // A drag of the selection dropped at a point of the field (a move), or text dropped from elsewhere.
    void drop(int start, int end, bool fromSelection)
    {
        // Dragging an empty selection is skipped without a log entry, so that step leaves both
        // field and model unchanged.
        if (fromSelection && start == end) {
            return;
        }
        // A random scroll position followed by a repaint makes the point fall on various parts of
        // a long command, as painted at that scroll.
        m_field.verticalScrollBar()->setValue(m_random.below(m_field.verticalScrollBar()->maximum() + 1));
        m_field.viewport()->repaint();
        const QRect area = m_field.viewport()->rect();
        // A point anywhere in the viewport; a zero-sized area gives its top-left corner.
        const QPoint point(area.left() + m_random.below(area.width()), area.top() + m_random.below(area.height()));
        QMimeData external;
        const QMimeData* data = &external;
        if (fromSelection) {
            // What a drag carries is made the way a copy's is.
            m_field.copy();
            data = QApplication::clipboard()->mimeData();
        } else {
            external.setText(m_random.pasted());
        }
        // A move for the field's own selection and a copy for external text. The model's move is
        // expected only for a move action.
        const Qt::DropAction action = fromSelection ? Qt::MoveAction : Qt::CopyAction;
        // The drag enters and moves over the field before it is dropped; where it goes is where
        // Qt then places that point.
        QDragEnterEvent enter(point, action, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_field.viewport(), &enter);
        QDragMoveEvent move(point, action, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_field.viewport(), &move);
        // The place painted under the point (the field paints a line with controls in the order the
        // command holds it, not as the document's own layout places it).
        const int at = QAccessible::queryAccessibleInterface(&m_field)->textInterface()->offsetAtPoint(
            m_field.viewport()->mapToGlobal(point));
        if (fromSelection) {
            m_log << QStringLiteral("drag [%1,%2) to %3").arg(start).arg(end).arg(at);
        } else {
            m_log << QStringLiteral("drop %1 at %2").arg(visible(data->text())).arg(at);
        }
        QDropEvent drop(point, action, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_field.viewport(), &drop);
        // A refused drop replaces the model's text with a marker, so the step fails with it shown.
        if (!drop.isAccepted()) {
            m_model.text = QStringLiteral("<the drop was refused>");
        } else if (fromSelection) {
            m_model.move(start, end, at);
        } else {
            m_model.replace(at, at, data->text());
        }
    }

    // An assistive tool deletes the selection or inserts at the cursor through the accessibility
    // interface, which speaks in the command's own positions.
    void assistiveEdit(int start, int end)
    {
        // Marks the step so that run does not count the document's own long block against the
        // field.
        m_assistive = true;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&m_field);
        QAccessibleEditableTextInterface* editable = accessible ? accessible->editableTextInterface() : nullptr;
        if (!editable) {
            m_model.text = QStringLiteral("<no editable accessibility interface>");
            return;
        }
        if (start != end) {
            m_log << QStringLiteral("assistive delete [%1,%2)").arg(start).arg(end);
            editable->deleteText(start, end);
            // The field takes a removal from outside in the next turn of the event loop.
            QCoreApplication::sendPostedEvents(&m_field, QEvent::MetaCall);
            m_model.replace(start, end, {});
        } else {
            // A text with a line end is inserted 30% of the time, otherwise one key's text.
            const QString text = m_random.chance(30) ? QStringLiteral("a\nb") : m_random.typed();
            m_log << QStringLiteral("assistive insert %1 at %2").arg(visible(text)).arg(start);
            editable->insertText(start, text);
            m_model.replace(start, start, text);
        }
    }

    CommandField& m_field;
    PlainCommand& m_model;
    Generator m_random;
    bool m_keysOnly = false;
    QStringList m_log;
    // The command reported by the step's last commandEdited, if any.
    std::optional<QString> m_emitted;
    // Set when a change leaves a document block longer than block+1 characters.
    bool m_longBlock = false;
    // Set when the step's edit came through the accessibility interface.
    bool m_assistive = false;
    // Context object for the watch connections, so they end with this Sequence.
    QObject m_watching;
};

// The generated sequences run in parts of a quarter each, so that every test stays well within its
// time on a loaded machine; together they run the same seeds as one would. Each part starts with a
// field of its own.
constexpr quint64 sequenceParts = 4;

// The seed and count come from the environment. Sequence index i is run with seed+i.
void runSequences(quint64 part, quint64 defaultSequences, bool keysOnly)
{
    const quint64 seed = environmentNumber("VARNULO_COMMAND_FIELD_SEED", 20240611);
    const quint64 sequences = environmentNumber("VARNULO_COMMAND_FIELD_SEQUENCES", defaultSequences);
    // Consecutive parts meet exactly, so together they cover [0, sequences) once. With 2000
    // sequences, part 1 runs 500 up to 1000. With one sequence, parts 0–2 run nothing and part 3
    // runs index 0.
    const quint64 first = sequences * part / sequenceParts;
    const quint64 last = sequences * (part + 1) / sequenceParts;
    // One field for every sequence of the part, as one editor serves many edits: each sequence
    // starts with a command of its own (which also forgets the history) and takes over whatever
    // else is left.
    CommandField field;
    // Given a fixed size and shown before any event is sent, so drops land in a known viewport.
    field.resize(420, 160);
    field.show();
    PlainCommand model;
    for (quint64 index = first; index < last; ++index) {
        // Each Sequence is built on the shared field and model. Its own seed, seed+index, is the
        // one the failure message prints.
        Sequence sequence(field, model, seed + index, keysOnly);
        sequence.watch();
        // Each sequence makes 24 edits.
        const QString failure = sequence.run(24);
        if (!failure.isEmpty()) {
            ADD_FAILURE() << "sequence " << index << " (part from sequence " << first << "; alone: VARNULO_COMMAND_FIELD_SEED="
                          << seed + index << " VARNULO_COMMAND_FIELD_SEQUENCES=1): " << failure.toStdString()
                          << "\nsteps:\n" << sequence.log().toStdString();
            // The part stops at its first failure, since the following sequences would start from
            // the field it left behind.
            return;
        }
    }
}

// Parameterised by part number, from 0 to sequenceParts-1.
class SequencePart : public ::testing::TestWithParam<quint64> {};

// Names the parts Part1 to Part4 from parameters 0 to 3.
std::string partName(const ::testing::TestParamInfo<quint64>& info)
{
    return "Part" + std::to_string(info.param + 1);
}

#ifndef VARNULO_X11_KEY_BINDINGS

using CommandFieldModelTest = SequencePart;

TEST_P(CommandFieldModelTest, GeneratedEditSequencesStoreWhatThePlainCommandHolds)
{
    // All edit kinds, 2000 sequences by default across the four parts.
    runSequences(GetParam(), 2000, false);
}

// One instance for each part number in [0, sequenceParts).
INSTANTIATE_TEST_SUITE_P(Sequences, CommandFieldModelTest, ::testing::Range<quint64>(0, sequenceParts), partName);

#else

// Under X11's key bindings, which the offscreen platform has not: Ctrl+K deletes to the end of the
// line and Ctrl+Shift+Insert pastes the X selection. The key part of the sequences above, and Qt's
// own editor beside the field for the fixed cases: both must end with the same text.
TEST(CommandFieldX11KeyTest, TheXDisplaysBindingsAreThere)
{
    // Fails on any platform other than xcb.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run on the display tools/test starts";
    EXPECT_TRUE(QKeySequence::keyBindings(QKeySequence::DeleteEndOfLine).contains(QKeySequence(Qt::CTRL | Qt::Key_K)));
    EXPECT_TRUE(QKeySequence::keyBindings(QKeySequence::Paste).contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Insert)));
    EXPECT_TRUE(QApplication::clipboard()->supportsSelection());
}

TEST(CommandFieldX11KeyTest, CtrlKAndTheXSelectionDoWhatTheyDoInQtsOwnEditor)
{
    // "echo one" occupies 0–7, the LF is 8, "echo two" is 9–16, and the length is 17.
    const QString command = QStringLiteral("echo one\necho two");
    struct Case {
        const char* name;
        int anchor;
        int position;
        QKeySequence keys;
        const char* expected;
    };
    const QKeySequence ctrlK(Qt::CTRL | Qt::Key_K);
    const QKeySequence selectionPaste(Qt::CTRL | Qt::SHIFT | Qt::Key_Insert);
    // Ctrl+K in a word (2,2) deletes [2,8), up to the line's end. At a line's end (8,8) it deletes
    // nothing. At 16 it removes the last "o". A selection paste over [5,8) replaces "one" with the
    // selection's text.
    const Case cases[] = {
        {"Ctrl+K over a selection into the next line", 5, 14, ctrlK, "echo "},
        {"Ctrl+K over the same selection made backwards", 14, 5, ctrlK, "echo onetwo"},
        {"Ctrl+K in a word", 2, 2, ctrlK, "ec\necho two"},
        {"Ctrl+K at a line's end", 8, 8, ctrlK, "echo one\necho two"},
        {"Ctrl+K before the last character", 16, 16, ctrlK, "echo one\necho tw"},
        {"Ctrl+Shift+Insert over a selection", 5, 8, selectionPaste, "echo SELECTED\necho two"},
        {"Ctrl+Shift+Insert at the end", 17, 17, selectionPaste, "echo one\necho twoSELECTED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with the same clipboard and selection texts, which differ from each
        // other.
        QApplication::clipboard()->setText(QStringLiteral("CLIPBOARD"));
        QApplication::clipboard()->setText(QStringLiteral("SELECTED"), QClipboard::Selection);
        CommandField field;
        field.setCommand(command);
        QPlainTextEdit own;
        own.setPlainText(command);
        // The field is driven through its QPlainTextEdit base exactly as Qt's editor is: same
        // cursor, same keys.
        for (QPlainTextEdit* editor : {static_cast<QPlainTextEdit*>(&field), &own}) {
            QTextCursor cursor = editor->textCursor();
            cursor.setPosition(c.anchor);
            cursor.setPosition(c.position, QTextCursor::KeepAnchor);
            editor->setTextCursor(cursor);
            QTest::keySequence(editor, c.keys);
        }
        // The field must match both the listed result and what Qt's editor produced.
        EXPECT_EQ(field.command(), QString::fromLatin1(c.expected));
        EXPECT_EQ(field.command(), own.toPlainText()) << "as Qt's own editor";
    }
}

using CommandFieldX11KeySequenceTest = SequencePart;

TEST_P(CommandFieldX11KeySequenceTest, GeneratedKeySequencesStoreWhatThePlainCommandHolds)
{
    // Keys only, with 400 sequences by default across the four parts.
    runSequences(GetParam(), 400, true);
}

INSTANTIATE_TEST_SUITE_P(Sequences, CommandFieldX11KeySequenceTest, ::testing::Range<quint64>(0, sequenceParts),
                         partName);

#endif

} // namespace
} // namespace varnulo::test
