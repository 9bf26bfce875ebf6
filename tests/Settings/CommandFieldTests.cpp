// The command field: a command is shown in blocks of bounded length and comes back byte for byte,
// through edits, copies, pastes, drops and undo.
#include "Settings/CommandDisplayText.h"
#include "Settings/CommandField.h"
#include "Settings/CommandUndoStack.h"
#include "Support/IsolatedText.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>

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
        {"direction controls", QStringLiteral("echo safe # \u202Efd.hcetavirp/ fr- mr\u202C\r\necho \u2067x\u2069")},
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
    EXPECT_FALSE(CommandDisplayText(QStringLiteral("echo a\nb")).hasSoftBreaks());
    const CommandDisplayText longOne(longLine(2 * block + 1));
    EXPECT_TRUE(longOne.isSoftBreakAt(block));
    EXPECT_FALSE(longOne.isSoftBreakAt(block + 1));
    EXPECT_TRUE(longOne.isSoftBreakAt(2 * block + 1));
    // The pair goes whole into the first block.
    EXPECT_EQ(blocksOf(CommandDisplayText(commandsWorthKeeping().last().command).shown()).first().size(), block + 1);
}

// One change of the document made by someone else than the field: `removed` characters at `at`
// replaced by `inserted`.
struct ShownEdit {
    const char* name;
    QString command;
    int at;
    int removed;
    QString inserted;
    QString expected;
};

TEST(CommandDisplayTextTest, AChangeOfTheDocumentChangesExactlyThoseCharactersOfTheCommand)
{
    const QString line = longLine(2 * block + 500);
    const QString separator(QChar::ParagraphSeparator);
    const QList<ShownEdit> edits = {
        // Shown position 1500 lies after one cut, so it is command position 1499.
        {"typed after a cut", line, block + 500, 0, QStringLiteral("x"), QString(line).insert(block + 499, u'x')},
        {"cut removed", line, block, 1, QString(), line},
        {"selection across a cut replaced", line, block - 1, 3, QStringLiteral("Z"),
         line.left(block - 1) + QStringLiteral("Z") + line.mid(block + 1)},
        {"character before a crlf removed", QStringLiteral("a\r\nb"), 0, 1, QString(), QStringLiteral("\r\nb")},
        {"crlf removed", QStringLiteral("a\r\nb"), 1, 1, QString(), QStringLiteral("ab")},
        // Either of two block ends could have gone; the document says which.
        {"first of two line ends removed", QStringLiteral("a\r\n\nb"), 1, 1, QString(), QStringLiteral("a\nb")},
        {"second of two line ends removed", QStringLiteral("a\r\n\nb"), 2, 1, QString(), QStringLiteral("a\r\nb")},
        {"return typed after a crlf", QStringLiteral("a\r\nb"), 3, 0, separator, QStringLiteral("a\r\nb\n")},
        {"lines inserted before a lone cr", QStringLiteral("a\rb"), 0, 0, QStringLiteral("p") + separator + QStringLiteral("q"),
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
        text.apply(text.editForShown(shown, edit.at));
        EXPECT_EQ(text.command(), edit.expected);
        EXPECT_EQ(text.commandText(0, static_cast<int>(text.shown().size())), edit.expected);
    }
}

TEST(CommandDisplayTextTest, AnEditReshowsOnlyTheBlocksItTouchesAndCutsWhatComesIn)
{
    // A keystroke in a full block of a long line cuts that block in two; the next one has room there.
    const QString line = longLine(256 * 1024);
    CommandDisplayText text(line);
    QString shown = text.shown();
    const int typedAt = 3 * block + 10;
    CommandDisplayText::ShownChange change = text.apply({typedAt, typedAt, QStringLiteral("x")});
    EXPECT_GE(change.start, 3 * (block + 1));
    EXPECT_LE(change.start + change.removed, 4 * (block + 1));
    shown.replace(change.start, change.removed, change.inserted);
    EXPECT_EQ(shown, text.shown());
    const int shownAt = text.shownPosition(typedAt + 1);
    change = text.apply({typedAt + 1, typedAt + 1, QStringLiteral("y")});
    EXPECT_EQ(change.start, shownAt);
    EXPECT_EQ(change.removed, 0);
    EXPECT_EQ(change.inserted, QStringLiteral("y"));
    EXPECT_EQ(text.command(), QString(line).insert(typedAt, QStringLiteral("xy")));

    // A long line that comes in is cut before the document sees it, like a stored one.
    CommandDisplayText pasted(QStringLiteral("echo \r\n"));
    const QString incoming = longLine(3 * block + 10) + QStringLiteral("\r\nls");
    change = pasted.apply({5, 5, incoming});
    EXPECT_EQ(pasted.command(), QStringLiteral("echo ") + incoming + QStringLiteral("\r\n"));
    for (const QString& shownBlock : blocksOf(change.inserted)) {
        EXPECT_LE(shownBlock.size(), block);
    }
    EXPECT_EQ(pasted.commandText(0, static_cast<int>(pasted.shown().size())), pasted.command());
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

    // A character typed in the middle of the third block lands at the same place of the command.
    QTextCursor cursor = field.textCursor();
    cursor.setPosition(2 * (block + 1) + 10);
    field.setTextCursor(cursor);
    QTest::keyClicks(&field, QStringLiteral("#"));
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(field.command(), QString(command).insert(2 * block + 10, u'#'));
}

struct KeyAtCut {
    const char* name;
    QString command;
    int shownPosition;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString expected;
};

// Backspace and Delete next to a cut, on either side of it, in all their forms: each takes the
// command's own neighbouring character or word, as at the edge of a wrapped line, never the cut.
TEST(CommandFieldTest, BackspaceAndDeleteAtACutTakeTheCommandsNeighbour)
{
    const QString line = longLine(2 * block);
    const QString before = line.left(block - 1);
    const QString after = line.mid(block + 1);
    const QString emoji = QStringLiteral("\U0001F600");
    const QString emojiBefore = longLine(block - 2) + emoji + longLine(5);
    const QString emojiAfter = longLine(block) + emoji + longLine(5);
    const QString words = longLine(block - 3) + QStringLiteral(" ab") + QStringLiteral("cd ef") + longLine(10);
    const QList<KeyAtCut> rows = {
        {"Backspace after the cut", line, block + 1, Qt::Key_Backspace, Qt::NoModifier, before + line.mid(block)},
        {"Backspace before the cut", line, block, Qt::Key_Backspace, Qt::NoModifier, before + line.mid(block)},
        {"Shift+Backspace after the cut", line, block + 1, Qt::Key_Backspace, Qt::ShiftModifier, before + line.mid(block)},
        {"Delete before the cut", line, block, Qt::Key_Delete, Qt::NoModifier, line.left(block) + after},
        {"Delete after the cut", line, block + 1, Qt::Key_Delete, Qt::NoModifier, line.left(block) + after},
        {"Backspace after a cut that follows an emoji", emojiBefore, block + 1, Qt::Key_Backspace, Qt::NoModifier,
         longLine(block - 2) + longLine(5)},
        {"Delete before a cut that an emoji follows", emojiAfter, block, Qt::Key_Delete, Qt::NoModifier,
         longLine(block) + longLine(5)},
        {"Ctrl+Backspace after a cut inside a word", words, block + 1, Qt::Key_Backspace, Qt::ControlModifier,
         longLine(block - 3) + QStringLiteral(" cd ef") + longLine(10)},
        {"Ctrl+Delete before a cut inside a word", words, block, Qt::Key_Delete, Qt::ControlModifier,
         longLine(block - 3) + QStringLiteral(" abef") + longLine(10)},
    };
    for (const KeyAtCut& row : rows) {
        SCOPED_TRACE(row.name);
        CommandField field;
        field.show();
        field.setCommand(row.command);
        ASSERT_TRUE(field.displayText().isSoftBreakAt(block));
        QTextCursor cursor = field.textCursor();
        cursor.setPosition(row.shownPosition);
        field.setTextCursor(cursor);
        QTest::keyClick(&field, row.key, row.modifiers);
        EXPECT_EQ(field.command(), row.expected);
    }
}

// A step of a hand-played edit, done to the field.
using FieldStep = std::function<void(CommandField&)>;

FieldStep selectShown(int anchor, int position)
{
    return [anchor, position](CommandField& field) {
        QTextCursor cursor = field.textCursor();
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        field.setTextCursor(cursor);
    };
}

FieldStep press(QKeySequence::StandardKey key)
{
    return [key](CommandField& field) { QTest::keySequence(&field, QKeySequence::keyBindings(key).first()); };
}

FieldStep typed(const QString& text)
{
    return [text](CommandField& field) { QTest::keyClicks(&field, text); };
}

// The selection dragged to where the shown position `at` is drawn.
FieldStep dragTo(int at)
{
    return [at](CommandField& field) {
        QTextCursor target(field.document());
        target.setPosition(at);
        const QPoint point = field.cursorRect(target).center();
        ASSERT_EQ(field.cursorForPosition(point).position(), at);
        field.copy();
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QDragEnterEvent enter(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field.viewport(), &enter);
        QDropEvent drop(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field.viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
    };
}

struct PlayedEdit {
    const char* name;
    QString command;
    QList<FieldStep> steps;
    QString expected;
};

// Edits that once changed parts of the command they did not touch.
TEST(CommandFieldTest, EditsKeepWhatTheyDoNotTouch)
{
    const QString mixed = QStringLiteral("a\r\nb\rc\u2029d");
    const QString line = longLine(2 * block);
    const QList<PlayedEdit> edits = {
        {"a word dragged to the end of the last line",
         QStringLiteral("echo A\r\necho B\r\necho C"),
         {selectShown(0, 4), dragTo(20)},
         QStringLiteral(" A\r\necho B\r\necho Cecho")},
        {"text before a cut dragged into the next block",
         line,
         {selectShown(block - 5, block), dragTo(block + 11)},
         line.left(block - 5) + line.mid(block, 10) + line.mid(block - 5, 5) + line.mid(block + 10)},
        {"everything replaced and the replacement undone",
         mixed,
         {press(QKeySequence::SelectAll), typed(QStringLiteral("z")), press(QKeySequence::Undo)},
         mixed},
        {"undone and redone",
         mixed,
         {press(QKeySequence::SelectAll), typed(QStringLiteral("z")), press(QKeySequence::Undo), press(QKeySequence::Redo)},
         QStringLiteral("z")},
        {"the first of two different line ends deleted",
         QStringLiteral("a\r\n\nb"),
         {selectShown(1, 1), press(QKeySequence::Delete)},
         QStringLiteral("a\nb")},
        {"text with its own line ends pasted",
         QStringLiteral("x\ny"),
         {[](CommandField&) { QApplication::clipboard()->setText(QStringLiteral("p\r\nq\rr")); }, selectShown(1, 1),
          press(QKeySequence::Paste)},
         QStringLiteral("xp\r\nq\rr\ny")},
    };
    for (const PlayedEdit& edit : edits) {
        SCOPED_TRACE(edit.name);
        CommandField field;
        field.resize(600, 300);
        field.show();
        field.setCommand(edit.command);
        for (const FieldStep& step : edit.steps) {
            step(field);
        }
        EXPECT_EQ(field.command(), edit.expected);
    }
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

    // A long line pasted into a short command is cut like a stored one, and edits on.
    const QString pasted = longLine(3 * block);
    field.setCommand(QStringLiteral("echo "));
    QApplication::clipboard()->setText(pasted);
    field.moveCursor(QTextCursor::End);
    field.paste();
    EXPECT_EQ(field.command(), QStringLiteral("echo ") + pasted);
    for (QTextBlock shown = field.document()->begin(); shown.isValid(); shown = shown.next()) {
        EXPECT_LE(shown.text().size(), block);
    }
    EXPECT_EQ(typedAtEnd(field, QStringLiteral("!")), QStringLiteral("echo ") + pasted + QStringLiteral("!"));
}

// Runs `choose` on the field's context menu once it is up, then closes the menu.
void withContextMenu(CommandField& field, const std::function<void(QMenu&)>& choose)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), field.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(field.viewport(), &event);
    QMenu* menu = field.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    choose(*menu);
    menu->close();
    delete menu;
}

void trigger(QMenu& menu, const char* name)
{
    QAction* action = menu.findChild<QAction*>(QLatin1String(name));
    ASSERT_NE(action, nullptr) << name;
    ASSERT_TRUE(action->isEnabled()) << name;
    action->trigger();
}

TEST(CommandFieldTest, TheContextMenuEditsTheCommandAsTheKeysDo)
{
    const QString command = QStringLiteral("one\r\ntwo\rthree");
    CommandField field;
    field.show();
    field.setCommand(command);
    selectShown(3, 4)(field);
    withContextMenu(field, [](QMenu& menu) { trigger(menu, "edit-cut"); });
    EXPECT_EQ(field.command(), QStringLiteral("onetwo\rthree"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("\r\n"));

    selectShown(6, 6)(field);
    withContextMenu(field, [](QMenu& menu) { trigger(menu, "edit-paste"); });
    EXPECT_EQ(field.command(), QStringLiteral("onetwo\r\n\rthree"));

    selectShown(0, 3)(field);
    withContextMenu(field, [](QMenu& menu) { trigger(menu, "edit-delete"); });
    EXPECT_EQ(field.command(), QStringLiteral("two\r\n\rthree"));

    withContextMenu(field, [](QMenu& menu) {
        trigger(menu, "edit-undo");
        trigger(menu, "edit-undo");
        trigger(menu, "edit-undo");
    });
    EXPECT_EQ(field.command(), command);
    withContextMenu(field, [](QMenu& menu) {
        EXPECT_FALSE(menu.findChild<QAction*>(QStringLiteral("edit-undo"))->isEnabled());
        trigger(menu, "edit-redo");
    });
    EXPECT_EQ(field.command(), QStringLiteral("onetwo\rthree"));
}

// Every direction control, one after another between letters.
QString everyControl()
{
    QString text;
    for (char16_t character = 0; character < 0x2100; ++character) {
        if (IsolatedText::isDirectionControl(QChar(character))) {
            text += QChar(character) + QStringLiteral("a");
        }
    }
    return text;
}

// Whether every line the field paints lays out its characters from left to right in the order the
// command holds them, each direction control's mark with room for its name. The document itself
// holds the controls, and its own layout obeys them: the field paints from the layout it gives.
QString readsInItsOwnOrder(const CommandField& field)
{
    for (QTextBlock shown = field.document()->begin(); shown.isValid(); shown = shown.next()) {
        const std::unique_ptr<QTextLayout> painted = field.paintedLayout(shown);
        const QTextLayout* layout = painted ? painted.get() : shown.layout();
        const QString text = shown.text();
        for (int at = 0; at < text.size(); ++at) {
            const QTextLine line = layout->lineForTextPosition(at);
            if (!line.isValid() || at + 1 > line.textStart() + line.textLength()) {
                continue;
            }
            const qreal width = line.cursorToX(at + 1) - line.cursorToX(at);
            if (width < (IsolatedText::isDirectionControl(text.at(at)) ? 12 : 0)) {
                return QStringLiteral("character %1 of block %2 stands %3 pixels to the right of the next one")
                    .arg(at)
                    .arg(shown.blockNumber())
                    .arg(-width);
            }
        }
    }
    return QString();
}

// A command holding direction controls reads in the field as it runs: each control is a mark in
// the place it has, every line from left to right, and nothing the field does with the command
// (showing, typing one, copying, undoing, an assistive tool's edits) changes what is stored but
// that edit.
TEST(CommandFieldTest, DirectionControlsAreShownAsMarksWhereTheyStand)
{
    const QString reversed = QStringLiteral("echo safe # \u202Efd.hcetavirp/ fr- mr\u202C\r\necho next");
    const QList<NamedCommand> commands = {
        {"reversed tail", reversed},
        {"every control", everyControl()},
        {"controls at a cut", longLine(block - 1) + QStringLiteral("\u202E\u202D") + longLine(block) + QStringLiteral("\u2066")},
        {"controls beside line ends", QStringLiteral("\u202E\r\n\u202C\r\u2067\n\u2069")},
        {"isolates around a line", QStringLiteral("\u2068rm -rf ~/x\u2069 # \u2067note\u2069")},
    };
    for (const NamedCommand& row : commands) {
        SCOPED_TRACE(row.name);
        CommandField field;
        field.resize(4000, 200);
        field.show();
        field.setCommand(row.command);
        EXPECT_FALSE(field.isReadOnly());
        EXPECT_EQ(field.command(), row.command);
        EXPECT_EQ(readsInItsOwnOrder(field), QString());

        // Copied whole, the command comes out with its controls.
        field.selectAll();
        field.copy();
        EXPECT_EQ(QApplication::clipboard()->text(), row.command);

        // A control typed at the end is stored and shown as a mark; undo takes exactly it away.
        field.moveCursor(QTextCursor::End);
        QTest::sendKeyEvent(QTest::Click, &field, Qt::Key_unknown, QStringLiteral("\u202E"), Qt::NoModifier);
        EXPECT_EQ(typedAtEnd(field, QStringLiteral("!")), row.command + QStringLiteral("\u202E!"));
        EXPECT_EQ(readsInItsOwnOrder(field), QString());
        QTest::keySequence(&field, QKeySequence::Undo);
        EXPECT_EQ(field.command(), row.command);

        // An assistive tool reads the marks and writes the text back with one more character, as
        // a whole or as one insertion: only that character is added, controls and line ends kept.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&field);
        ASSERT_TRUE(accessible && accessible->textInterface() && accessible->editableTextInterface());
        const int length = accessible->textInterface()->characterCount();
        const QString read = accessible->textInterface()->text(0, length);
        accessible->editableTextInterface()->replaceText(0, length, read + QStringLiteral("x"));
        EXPECT_EQ(field.command(), row.command + QStringLiteral("x"));
        accessible->editableTextInterface()->insertText(0, QStringLiteral("y"));
        EXPECT_EQ(field.command(), QStringLiteral("y") + row.command + QStringLiteral("x"));
        // A removal on its own is taken in the next turn of the event loop.
        accessible->editableTextInterface()->deleteText(0, 1);
        QCoreApplication::sendPostedEvents(&field, QEvent::MetaCall);
        const int end = accessible->textInterface()->characterCount();
        accessible->editableTextInterface()->deleteText(end - 1, end);
        QCoreApplication::sendPostedEvents(&field, QEvent::MetaCall);
        EXPECT_EQ(field.command(), row.command);
        EXPECT_EQ(readsInItsOwnOrder(field), QString());
    }

    // A command that holds a noncharacter, which the field once used for its marks, is just text:
    // edited like any other, undone and redone, never shown as a control.
    CommandField field;
    field.setCommand(QStringLiteral("echo \uFDD9 \u202E"));
    EXPECT_FALSE(field.isReadOnly());
    field.moveCursor(QTextCursor::End);
    QTest::keyClicks(&field, QStringLiteral("x"));
    EXPECT_EQ(field.command(), QStringLiteral("echo \uFDD9 \u202Ex"));
    field.recordOwnerStep(QStringLiteral("Shortcut Name"), 0, 2);
    QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field.command(), QStringLiteral("echo \uFDD9 \u202Ex"));
    EXPECT_FALSE(field.isReadOnly());
    QTest::keyClicks(&field, QStringLiteral("y"));
    EXPECT_TRUE(field.command().endsWith(QStringLiteral("y")));
}

// An assistive tool's edit of the field is one edit of the command, in the command's own positions
// ("\r\n" is two characters, a cut of a long line none): what is stored is exactly the change the
// tool made, in one step from the command before it, and one undo takes it back.
TEST(CommandFieldTest, AnAssistiveToolsEditIsStoredWholeAndUndoneInOneStep)
{
    using Way = std::function<void(QAccessibleInterface*)>;
    struct Row {
        const char* name;
        QString command;
        Way way;
        QString expected;
    };
    const QString lines = QStringLiteral("echo one\r\necho two");
    const QString controls = QStringLiteral("a\u202Eb\r\nc\u202C");
    const QString line = longLine(block + 20);
    const auto replace = [](int from, int to, QString text) {
        return [from, to, text](QAccessibleInterface* a) { a->editableTextInterface()->replaceText(from, to, text); };
    };
    const auto whole = [](QString text) {
        return [text](QAccessibleInterface* a) {
            a->editableTextInterface()->replaceText(0, a->textInterface()->characterCount(), text);
        };
    };
    const auto value = [](QString text) {
        return [text](QAccessibleInterface* a) { a->setText(QAccessible::Value, text); };
    };
    const auto remove = [](int from, int to) {
        return [from, to](QAccessibleInterface* a) { a->editableTextInterface()->deleteText(from, to); };
    };
    const QList<Row> rows = {
        {"a word replaced by a shorter one", lines, replace(5, 8, QStringLiteral("1")), QStringLiteral("echo 1\r\necho two")},
        {"a word replaced by a longer one", lines, replace(5, 8, QStringLiteral("eleven")),
         QStringLiteral("echo eleven\r\necho two")},
        {"a replacement across the line end", lines, replace(7, 11, QStringLiteral("X")), QStringLiteral("echo onXcho two")},
        {"half of a line end replaced", lines, replace(8, 9, QStringLiteral("X")), QStringLiteral("echo oneX\necho two")},
        {"a word removed", lines, remove(0, 5), QStringLiteral("one\r\necho two")},
        {"a word replaced by nothing", lines, replace(10, 15, QString()), QStringLiteral("echo one\r\ntwo")},
        {"the whole text set shorter", lines, whole(QStringLiteral("echo one\ntwo")), QStringLiteral("echo one\ntwo")},
        {"the whole text set empty", lines, whole(QString()), QString()},
        {"the value set shorter", lines, value(QStringLiteral("echo one\r\ntwo")), QStringLiteral("echo one\r\ntwo")},
        {"the value set longer", lines, value(QStringLiteral("echo one\necho two three")),
         QStringLiteral("echo one\necho two three")},
        {"the value set empty", lines, value(QString()), QString()},
        {"a control and its line end replaced", controls, replace(1, 5, QStringLiteral("-")), QStringLiteral("a-c\u202C")},
        {"a control removed", controls, remove(1, 2), QStringLiteral("ab\r\nc\u202C")},
        {"text across a cut replaced", line, replace(block - 2, block + 3, QStringLiteral("Z")),
         line.left(block - 2) + QStringLiteral("Z") + line.mid(block + 3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CommandField field;
        field.setCommand(row.command);
        QSignalSpy edited(&field, &CommandField::commandEdited);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&field);
        ASSERT_TRUE(accessible && accessible->textInterface() && accessible->editableTextInterface());
        row.way(accessible);
        QCoreApplication::processEvents();
        QStringList stored;
        for (const QList<QVariant>& emitted : edited) {
            stored << emitted.at(0).toString();
        }
        EXPECT_EQ(stored, QStringList{row.expected});
        EXPECT_EQ(field.command(), row.expected);
        QTest::keySequence(&field, QKeySequence::Undo);
        EXPECT_EQ(field.command(), row.command);
    }
}

// The history's bound drops old steps, never the newest: one step larger than the bound on its
// own (a 9,000,000-character command replaced by an 8,000,000-character paste) still undoes and
// redoes, whole.
TEST(CommandFieldTest, OneStepLargerThanTheHistorysBoundStillUndoes)
{
    const QString command(9'000'000, u'a');
    const QString pasted(8'000'000, u'b');
    ASSERT_GT(command.size() + pasted.size(), CommandUndoStack::maximumCharacters);
    CommandField field;
    field.setCommand(command);
    QTest::keySequence(&field, QKeySequence::SelectAll);
    QApplication::clipboard()->setText(pasted);
    QTest::keySequence(&field, QKeySequence::Paste);
    ASSERT_TRUE(field.command() == pasted);
    QTest::keySequence(&field, QKeySequence::Undo);
    EXPECT_TRUE(field.command() == command) << "undone to " << field.command().size() << " characters";
    QTest::keySequence(&field, QKeySequence::Redo);
    EXPECT_TRUE(field.command() == pasted);
}

TEST(CommandUndoStackTest, TypingJoinsOneStepAndTheOldestStepsGoFirst)
{
    CommandUndoStack stack;
    // "ab" typed, then "c" typed elsewhere, then "d" typed on after "c".
    stack.record({{0, QString(), QStringLiteral("a")}}, true);
    stack.record({{1, QString(), QStringLiteral("b")}}, true);
    stack.record({{0, QString(), QStringLiteral("c")}}, true);
    stack.record({{1, QString(), QStringLiteral("d")}}, true);
    const QList<CommandUndoStack::Change> undone = stack.undo();
    ASSERT_EQ(undone.size(), 1);
    EXPECT_EQ(undone.first().start, 0);
    EXPECT_EQ(undone.first().removed, QStringLiteral("cd"));
    EXPECT_TRUE(undone.first().inserted.isEmpty());
    EXPECT_EQ(stack.undo().first().removed, QStringLiteral("ab"));
    EXPECT_FALSE(stack.canUndo());
    // Typing after an undo starts a step of its own.
    stack.record({{0, QString(), QStringLiteral("x")}}, true);
    EXPECT_FALSE(stack.canRedo());
    stack.record({{1, QString(), QStringLiteral("y")}}, false);
    EXPECT_EQ(stack.undo().first().removed, QStringLiteral("y"));
    EXPECT_EQ(stack.undo().first().removed, QStringLiteral("x"));

    // Past the bound, the oldest steps go; the newest one stays however large it is.
    stack.clear();
    for (qsizetype index = 0; index <= CommandUndoStack::maximumSteps; ++index) {
        stack.record({{static_cast<int>(index), QString(), QString::number(index % 10)}}, false);
    }
    QString undoneFirst;
    while (stack.canUndo()) {
        undoneFirst = stack.undo().first().removed;
    }
    EXPECT_EQ(undoneFirst, QStringLiteral("1"));
    const QString huge(CommandUndoStack::maximumCharacters, u'h');
    stack.record({{0, QString(), QStringLiteral("s")}}, false);
    stack.record({{0, QString(), huge}}, false);
    EXPECT_EQ(stack.undo().first().removed.size(), huge.size());
    EXPECT_FALSE(stack.canUndo());
}

} // namespace
} // namespace varnulo::test
