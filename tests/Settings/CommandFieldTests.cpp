// The command field: a command is shown in blocks of bounded length and comes back byte for byte,
// through edits, copies and pastes.
#include "Settings/CommandDisplayText.h"
#include "Settings/CommandField.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace varnulo::test {
namespace {

constexpr int block = CommandDisplayText::blockLength;

// A line of `length` characters without a blank, as a long generated command is.
QString longLine(int length)
{
    QString line;
    line.reserve(length);
    for (int index = 0; index < length; ++index) {
        line.append(QChar(u'a' + index % 26));
    }
    return line;
}

struct NamedCommand {
    const char* name;
    QString command;
};

QList<NamedCommand> commandsWorthKeeping()
{
    QString surrogateAtCut = longLine(block - 1) + QStringLiteral("\U0001F600") + longLine(10);
    return {
        {"empty", QString()},
        {"short", QStringLiteral("echo hello")},
        {"crlf", QStringLiteral("echo a\r\necho b\r\n")},
        {"lone cr", QStringLiteral("printf a\rb")},
        {"trailing line feed", QStringLiteral("echo a\n")},
        {"paragraph separator", QStringLiteral("a\u2029b")},
        {"line separator", QStringLiteral("a\u2028b")},
        {"no-break space", QStringLiteral("echo\u00A0a")},
        {"frame marks", QStringLiteral("x\uFDD0y\uFDD1z")},
        {"tab and nul-free controls", QStringLiteral("a\tb\u000Bc\u000Cd")},
        {"long line", QStringLiteral("echo ") + longLine(2 * block + 500)},
        {"long line after crlf", QStringLiteral("cd /\r\n") + longLine(3 * block)},
        {"emoji at a cut", surrogateAtCut},
    };
}

// The shown text's blocks, as a document built from it holds them.
QStringList blocksOf(const QString& shown)
{
    return shown.split(QChar::ParagraphSeparator);
}

TEST(CommandDisplayTextTest, EveryCommandIsShownInBoundedBlocksAndReadsBackUnchanged)
{
    for (const NamedCommand& row : commandsWorthKeeping()) {
        SCOPED_TRACE(row.name);
        const CommandDisplayText text(row.command);
        EXPECT_EQ(text.command(), row.command);
        EXPECT_EQ(text.commandText(0, static_cast<int>(text.shown().size())), row.command);
        for (const QString& shownBlock : blocksOf(text.shown())) {
            // One more for a surrogate pair that a cut may not split.
            EXPECT_LE(shownBlock.size(), block + 1);
        }
        // A document built from the shown text reads it back as it is.
        QTextDocument document;
        document.setPlainText(text.shown());
        EXPECT_EQ(document.toRawText(), text.shown());
    }
    // A line end is one block end, whatever its form.
    EXPECT_EQ(CommandDisplayText(QStringLiteral("a\r\nb\rc\nd")).shown(), QStringLiteral("a\u2029b\u2029c\u2029d"));
    const CommandDisplayText shortOne(QStringLiteral("echo a\nb"));
    EXPECT_FALSE(shortOne.hasSoftBreaks());
    const CommandDisplayText longOne(longLine(2 * block + 1));
    EXPECT_EQ(longOne.softBreakCount(), 2);
    EXPECT_TRUE(longOne.isSoftBreakAt(block));
    EXPECT_FALSE(longOne.isSoftBreakAt(block + 1));
}

// One edit of the shown text: `removed` characters at `at` replaced by `inserted`.
struct ShownEdit {
    const char* name;
    QString command;
    int at;
    int removed;
    QString inserted;
    QString expected;
};

TEST(CommandDisplayTextTest, AnEditOfTheShownTextChangesExactlyThoseCharactersOfTheCommand)
{
    const QString line = longLine(2 * block + 500);
    const QString separator(QChar::ParagraphSeparator);
    const QList<ShownEdit> edits = {
        // Shown position 1500 lies after one cut, so it is command position 1499.
        {"typed after a cut", line, block + 500, 0, QStringLiteral("x"), QString(line).insert(block + 499, u'x')},
        {"cut removed by backspace", line, block, 1, QString(), line},
        {"selection across a cut replaced", line, block - 1, 3, QStringLiteral("Z"),
         line.left(block - 1) + QStringLiteral("Z") + line.mid(block + 1)},
        {"character before a crlf removed", QStringLiteral("a\r\nb"), 0, 1, QString(), QStringLiteral("\r\nb")},
        {"crlf removed", QStringLiteral("a\r\nb"), 1, 1, QString(), QStringLiteral("ab")},
        {"return typed after a crlf", QStringLiteral("a\r\nb"), 3, 0, separator, QStringLiteral("a\r\nb\n")},
        {"pasted lines before a lone cr", QStringLiteral("a\rb"), 0, 0, QStringLiteral("p") + separator + QStringLiteral("q"),
         QStringLiteral("p\nqa\rb")},
        {"no-break space kept beside an edit", QStringLiteral("a\u00A0b"), 3, 0, QStringLiteral("c"),
         QStringLiteral("a\u00A0bc")},
        {"everything replaced", line, 0, static_cast<int>(CommandDisplayText(line).shown().size()), QStringLiteral("ls"),
         QStringLiteral("ls")},
    };
    for (const ShownEdit& edit : edits) {
        SCOPED_TRACE(edit.name);
        CommandDisplayText text(edit.command);
        QString shown = text.shown();
        shown.replace(edit.at, edit.removed, edit.inserted);
        const auto [start, end] = text.adoptShown(shown);
        EXPECT_EQ(text.command(), edit.expected);
        EXPECT_EQ(text.shown(), shown);
        EXPECT_EQ(text.commandText(0, static_cast<int>(shown.size())), edit.expected);
        EXPECT_LE(start, end);
        EXPECT_LE(end, shown.size());
    }
}

TEST(CommandDisplayTextTest, APastedLongLineIsCutWithoutChangingTheCommand)
{
    CommandDisplayText text(QStringLiteral("echo "));
    const QString pasted = longLine(2 * block + 10);
    const auto [start, end] = text.adoptShown(QStringLiteral("echo ") + pasted);
    EXPECT_EQ(start, 5);
    EXPECT_EQ(end, 5 + pasted.size());
    const QList<int> cuts = text.softBreaksNeeded(start, end);
    EXPECT_EQ(cuts, (QList<int>{block, 2 * block}));
    text.insertSoftBreaks(cuts);
    EXPECT_EQ(text.command(), QStringLiteral("echo ") + pasted);
    EXPECT_EQ(text.softBreakCount(), 2);
    for (const QString& shownBlock : blocksOf(text.shown())) {
        EXPECT_LE(shownBlock.size(), block);
    }
    EXPECT_TRUE(text.softBreaksNeeded(0, static_cast<int>(text.shown().size())).isEmpty());
}

// Types `keys` at the end of the field and gives what the field last reported.
QString typedAtEnd(CommandField& field, const QString& keys)
{
    QSignalSpy edited(&field, &CommandField::commandEdited);
    field.moveCursor(QTextCursor::End);
    QTest::keyClicks(&field, keys);
    return edited.isEmpty() ? QString() : edited.last().first().toString();
}

TEST(CommandFieldTest, TypingAddsExactlyTheTypedTextToEveryKindOfCommand)
{
    for (const NamedCommand& row : commandsWorthKeeping()) {
        SCOPED_TRACE(row.name);
        CommandField field;
        field.show();
        field.setCommand(row.command);
        EXPECT_FALSE(field.isReadOnly());
        EXPECT_EQ(field.command(), row.command);
        EXPECT_EQ(typedAtEnd(field, QStringLiteral(" ok")), row.command + QStringLiteral(" ok"));
        EXPECT_EQ(field.command(), row.command + QStringLiteral(" ok"));
    }
}

TEST(CommandFieldTest, ALongCommandIsShownFromItsBeginningInBlocksAndEditsInPlace)
{
    const QString command = QStringLiteral("echo ") + longLine(256 * 1024);
    CommandField field;
    field.resize(500, 120);
    field.show();
    QSignalSpy edited(&field, &CommandField::commandEdited);
    field.setCommand(command);
    EXPECT_TRUE(edited.isEmpty());
    EXPECT_GT(field.document()->blockCount(), command.size() / block);
    EXPECT_EQ(field.document()->firstBlock().text(), command.left(block));
    EXPECT_FALSE(field.document()->isUndoRedoEnabled());

    // A character typed in the middle of the third block lands at the same place of the command.
    QTextCursor cursor = field.textCursor();
    cursor.setPosition(2 * (block + 1) + 10);
    field.setTextCursor(cursor);
    QTest::keyClicks(&field, QStringLiteral("#"));
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(field.command(), QString(command).insert(2 * block + 10, u'#'));

    // Backspace at the start of a block takes the command's character before it, not the cut.
    cursor.setPosition(block + 1);
    field.setTextCursor(cursor);
    QTest::keyClick(&field, Qt::Key_Backspace);
    const QString afterBackspace = field.command();
    EXPECT_EQ(afterBackspace.size(), command.size());
    EXPECT_EQ(afterBackspace, QString(command).insert(2 * block + 10, u'#').remove(block - 1, 1));
}

TEST(CommandFieldTest, CopiedAndPastedTextIsTheCommandsOwn)
{
    const QString command = QStringLiteral("a\r\n") + longLine(2 * block);
    CommandField field;
    field.show();
    field.setCommand(command);
    field.selectAll();
    field.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), command);

    // A long line pasted into a short command is cut like a stored one; undo stays off meanwhile.
    const QString pasted = longLine(3 * block);
    field.setCommand(QStringLiteral("echo "));
    EXPECT_TRUE(field.document()->isUndoRedoEnabled());
    QApplication::clipboard()->setText(pasted);
    field.moveCursor(QTextCursor::End);
    field.paste();
    EXPECT_EQ(field.command(), QStringLiteral("echo ") + pasted);
    for (QTextBlock shown = field.document()->begin(); shown.isValid(); shown = shown.next()) {
        EXPECT_LE(shown.text().size(), block);
    }
    EXPECT_FALSE(field.document()->isUndoRedoEnabled());
    EXPECT_EQ(typedAtEnd(field, QStringLiteral("!")), QStringLiteral("echo ") + pasted + QStringLiteral("!"));
}

} // namespace
} // namespace varnulo::test
