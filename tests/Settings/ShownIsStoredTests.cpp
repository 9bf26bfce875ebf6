// What a person sees, hears through a screen reader or copies from a field is what is stored, with
// direction controls marked and nothing else added; and every way a field can be changed either
// stores exactly that change or is refused and says so.
#include "SettingsViewModelFixture.h"

#include "Settings/CommandDisplayText.h"
#include "Settings/CommandField.h"
#include "Settings/CustomActionEditor.h"
#include "Settings/CustomActionsList.h"
#include "Settings/DesktopDetailView.h"
#include "Settings/DesktopSidebar.h"
#include "Settings/DesktopSidebarRowView.h"
#include "Settings/SettingsStyle.h"
#include "Settings/SettingsTextField.h"
#include "Support/IsolatedText.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

#include <gtest/gtest.h>

namespace varnulo::test {
namespace {

struct Text {
    const char* name;
    QString text;
};

QString everyNoncharacter()
{
    QString text = QStringLiteral("nc");
    for (char16_t character = 0xFDD0; character <= 0xFDEF; ++character) {
        text += QChar(character);
        text += QLatin1Char('x');
    }
    return text;
}

// The texts of the table: direction controls, the noncharacters (which the field once used for its
// marks), every kind of line break, and a very long one.
QList<Text> texts()
{
    QString longText;
    for (int index = 0; index < 3 * CommandDisplayText::blockLength + 17; ++index) {
        longText += QChar(u'a' + index % 26);
    }
    longText.insert(1500, QStringLiteral("\u202E"));
    return {
        {"direction controls", QStringLiteral("echo \u202EAB\u202C tail \u2067x\u2069 \u200Fy")},
        {"noncharacters", everyNoncharacter()},
        {"marks' old stand-ins beside controls", QStringLiteral("echo \uFDD9AB\uFDD7 \u202E")},
        {"line breaks", QStringLiteral("a\r\nb\rc\nd\u2029e\u2028f")},
        {"very long", longText},
    };
}

// A text with every character that is not plain ASCII as its code, for a step's log.
QString visible(const QString& text)
{
    QString shown;
    for (const QChar character : text) {
        shown += character.unicode() >= 0x20 && character.unicode() < 0x7F
            ? QString(character)
            : QStringLiteral("\\u%1").arg(character.unicode(), 4, 16, QLatin1Char('0'));
    }
    return shown;
}

QString accessibleText(QWidget* field)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
    QAccessibleTextInterface* text = accessible ? accessible->textInterface() : nullptr;
    return text ? text->text(0, text->characterCount()) : QStringLiteral("<no text interface>");
}

// Whether every block is painted with its characters in the order the command holds them.
QString paintedOutOfOrder(const CommandField& field)
{
    for (QTextBlock block = field.document()->begin(); block.isValid(); block = block.next()) {
        const std::unique_ptr<QTextLayout> painted = field.paintedLayout(block);
        const QTextLayout* layout = painted ? painted.get() : block.layout();
        const QString text = block.text();
        for (int at = 0; at + 1 <= text.size(); ++at) {
            const QTextLine line = layout->lineForTextPosition(at);
            if (!line.isValid() || at + 1 > line.textStart() + line.textLength()) {
                continue;
            }
            const qreal width = line.cursorToX(at + 1) - line.cursorToX(at);
            if (width < (IsolatedText::isDirectionControl(text.at(at)) ? 12 : 0)) {
                return QStringLiteral("character %1 of block %2").arg(at).arg(block.blockNumber());
            }
        }
    }
    return QString();
}

// Every way of reading the command field gives the stored characters: its accessible text (whole
// and in pieces), its value, a copy to the clipboard and to the X selection, what it paints; and
// every way of changing it stores exactly that change, undone and redone whole.
TEST(ShownIsStoredTest, TheCommandFieldHandsOutExactlyWhatItStores)
{
    for (const Text& row : texts()) {
        SCOPED_TRACE(row.name);
        CommandField field;
        field.resize(900, 300);
        field.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
        field.setCommand(row.text);
        EXPECT_FALSE(field.isReadOnly());

        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&field);
        ASSERT_TRUE(accessible && accessible->textInterface() && accessible->editableTextInterface());
        QAccessibleTextInterface* text = accessible->textInterface();
        EXPECT_EQ(text->characterCount(), row.text.size());
        EXPECT_EQ(accessibleText(&field), row.text);
        EXPECT_EQ(accessible->text(QAccessible::Value), row.text);
        for (int start = 0; start < row.text.size(); start += 7) {
            EXPECT_EQ(text->text(start, start + 5), row.text.mid(start, 5));
        }
        EXPECT_TRUE(accessible->state().editable);
        EXPECT_FALSE(accessible->state().readOnly);
        // Where a tool is told a character stands is where it is painted: the position found under
        // that point is the character's own.
        for (int at = 0; at < std::min<int>(static_cast<int>(row.text.size()), 400); at += 3) {
            if (CommandDisplayText::lineEndLength(row.text, at) > 0 || CommandDisplayText::lineEndLengthBefore(row.text, at + 1) > 0) {
                continue;
            }
            const QRect place = text->characterRect(at);
            EXPECT_EQ(text->offsetAtPoint(place.topLeft() + QPoint(1, place.height() / 2)), at) << "character " << at;
        }

        // A selection made through the accessible interface is the stored range, and a copy of it
        // (Ctrl+C, the X selection) carries the stored characters.
        text->setSelection(0, 3, static_cast<int>(row.text.size()) - 2);
        int from = 0;
        int to = 0;
        text->selection(0, &from, &to);
        EXPECT_EQ(std::make_pair(from, to), std::make_pair(3, static_cast<int>(row.text.size()) - 2));
        field.setFocus();
        QTest::keyClick(&field, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), row.text.mid(3, row.text.size() - 5));
        if (QApplication::clipboard()->supportsSelection()) {
            EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Selection), row.text.mid(3, row.text.size() - 5));
        }
        EXPECT_EQ(paintedOutOfOrder(field), QString());

        // An assistive tool's replacement is one stored edit and one undo step; redo makes it again.
        QSignalSpy edited(&field, &CommandField::commandEdited);
        const QString changed = QStringLiteral("\uFDD0") + row.text.mid(1) + QStringLiteral("\u202E");
        accessible->editableTextInterface()->replaceText(0, text->characterCount(), changed);
        EXPECT_EQ(field.command(), changed);
        ASSERT_EQ(edited.size(), 1);
        EXPECT_EQ(edited.first().first().toString(), changed);
        EXPECT_EQ(accessibleText(&field), changed);
        EXPECT_EQ(paintedOutOfOrder(field), QString());
        QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(field.command(), row.text);
        EXPECT_EQ(accessibleText(&field), row.text);
        QTest::keyClick(&field, Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
        EXPECT_EQ(field.command(), changed);

        // Pasted text is just text, whatever it holds.
        field.setCommand(QString());
        QApplication::clipboard()->setText(row.text);
        QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(field.command(), row.text);
        EXPECT_EQ(accessibleText(&field), row.text);
        EXPECT_FALSE(field.isReadOnly());
    }
}

// Up and Down keep to the column the eye follows: from each place of a line that holds controls
// (painted in the order the command holds it) to the nearest place of the line below as painted,
// and back; never to where the block's own layout, which obeys the controls, has the character.
TEST(ShownIsStoredTest, UpAndDownKeepToThePaintedColumn)
{
    const QString first = QStringLiteral("ab\u202Ecdefghijkl\u202Cmn \u2067xyz\u2069");
    const QString second = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    CommandField field;
    field.resize(900, 300);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    field.setCommand(first + QStringLiteral("\n") + second + QStringLiteral("\n") + first);
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&field)->textInterface();
    const auto x = [&](int position) { return text->characterRect(position).left(); };
    // The place of `line` (its first position and length) nearest to the x of `from`.
    const auto nearest = [&](int from, int start, int length) {
        int best = start;
        for (int at = start; at <= start + length; ++at) {
            if (std::abs(x(at) - x(from)) < std::abs(x(best) - x(from))) {
                best = at;
            }
        }
        return std::abs(x(best) - x(from));
    };
    const int secondStart = static_cast<int>(first.size()) + 1;
    const int thirdStart = secondStart + static_cast<int>(second.size()) + 1;
    for (int at = 0; at <= first.size(); ++at) {
        SCOPED_TRACE(testing::Message() << "from " << at);
        text->setCursorPosition(at);
        QTest::keyClick(&field, Qt::Key_Down);
        const int below = text->cursorPosition();
        ASSERT_GE(below, secondStart);
        ASSERT_LE(below, secondStart + second.size());
        EXPECT_LE(std::abs(x(below) - x(at)), nearest(at, secondStart, static_cast<int>(second.size())) + 1);
        // On down into the next line that holds controls: the column is the one the moves began at.
        QTest::keyClick(&field, Qt::Key_Down);
        const int further = text->cursorPosition();
        EXPECT_LE(std::abs(x(further) - x(at)), nearest(at, thirdStart, static_cast<int>(first.size())) + 1);
        text->setCursorPosition(thirdStart + at);
        QTest::keyClick(&field, Qt::Key_Up);
        EXPECT_LE(std::abs(x(text->cursorPosition()) - x(thirdStart + at)),
                  nearest(thirdStart + at, secondStart, static_cast<int>(second.size())) + 1);
    }
}

// A click by a character's left edge, where the field paints it, puts the cursor before that very
// character, also in a line whose controls would reorder it in the block's own layout; Shift and a
// click select from there. (The line's letters read from left to right; a right-to-left word's
// letters stand in their own order in any layout.)
TEST(ShownIsStoredTest, AClickPlacesTheCursorWhereTheCharacterIsPainted)
{
    const QString command = QStringLiteral("ab\u202Ecdefgh\u202Cij \u2067xyz\u2069 \u200F\u202Bq\u202C end");
    CommandField field;
    field.resize(900, 300);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    field.setCommand(command);
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&field)->textInterface();
    const auto pointOf = [&](int position) {
        const QRect place = text->characterRect(position);
        return field.viewport()->mapFromGlobal(place.topLeft() + QPoint(1, place.height() / 2));
    };
    for (int at = 0; at < command.size(); ++at) {
        SCOPED_TRACE(testing::Message() << "character " << at);
        QTest::mouseClick(field.viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(at));
        EXPECT_EQ(text->cursorPosition(), at);
        QTest::mouseClick(field.viewport(), Qt::LeftButton, Qt::ShiftModifier, pointOf(static_cast<int>(command.size()) - 1));
        int start = 0;
        int end = 0;
        text->selection(0, &start, &end);
        if (at < command.size() - 1) {
            EXPECT_EQ(std::make_pair(start, end), std::make_pair(at, static_cast<int>(command.size()) - 1));
        }
        // Double-click timing: the next press is a press of its own.
        QTest::qWait(QApplication::doubleClickInterval() + 10);
    }
}

// A read-only command field says so, offers assistive tools no way to set its text, and refuses
// one that still comes.
TEST(ShownIsStoredTest, AReadOnlyCommandFieldOffersNoSet)
{
    CommandField field;
    field.setCommand(QStringLiteral("echo kept"));
    field.setReadOnly(true);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&field);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->editableTextInterface(), nullptr);
    EXPECT_FALSE(accessible->state().editable);
    EXPECT_TRUE(accessible->state().readOnly);
    accessible->setText(QAccessible::Value, QStringLiteral("rm -rf ~"));
    EXPECT_EQ(field.command(), QStringLiteral("echo kept"));
}

// A plain model of the command and its history: every step is a whole command.
struct Model {
    QString command;
    QStringList undo;
    QStringList redo;

    void change(const QString& next)
    {
        if (next == command) {
            return;
        }
        undo.append(command);
        redo.clear();
        command = next;
    }
};

quint32 seedFromEnvironment()
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("VARNULO_TEST_SEED").toUInt(&ok);
    return ok ? seed : QRandomGenerator::global()->generate();
}

// Random edits of every kind an outsider or the keys make (assistive insert, delete and replace,
// paste, cut, undo, redo), with texts drawn from the table's characters; after each the field's
// command, what assistive tools read and what is painted agree with a plain model.
TEST(ShownIsStoredTest, ARandomEditHistoryKeepsWhatIsShownEqualToWhatIsStored)
{
    const quint32 seed = seedFromEnvironment();
    SCOPED_TRACE(testing::Message() << "VARNULO_TEST_SEED=" << seed);
    QRandomGenerator random(seed);
    const QList<QChar> alphabet = {u'a', u'b', u' ', u'\n', u'\r', QChar(0x2029), QChar(0x2028), QChar(0x202E),
                                   QChar(0x202C), QChar(0x2066), QChar(0x2069), QChar(0x200F), QChar(0xFDD0),
                                   QChar(0xFDD1), QChar(0xFDD9), QChar(0xFDEF), QChar(0x206A), u'\t'};
    const auto piece = [&] {
        QString text;
        const int length = static_cast<int>(random.bounded(1, 6));
        for (int index = 0; index < length; ++index) {
            text += alphabet.at(static_cast<qsizetype>(random.bounded(static_cast<int>(alphabet.size()))));
        }
        return text;
    };
    CommandField field;
    field.resize(500, 300);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    field.setFocus();
    Model model;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&field);
    ASSERT_NE(accessible, nullptr);
    QStringList steps;
    for (int step = 0; step < 400; ++step) {
        const int length = static_cast<int>(model.command.size());
        const int start = static_cast<int>(random.bounded(length + 1));
        const int end = start + static_cast<int>(random.bounded(length - start + 1));
        QString inserted = piece();
        const int way = static_cast<int>(random.bounded(7));
        steps.append(QStringLiteral("%1: way %2 at [%3,%4) with %5 in %6")
                         .arg(step)
                         .arg(way)
                         .arg(start)
                         .arg(end)
                         .arg(visible(inserted), visible(model.command)));
        const std::string trace = steps.mid(std::max<qsizetype>(0, steps.size() - 4)).join(u'\n').toStdString();
        // "\r" then "\n" from two edits meet as one line end, as in any text; the model is the text.
        switch (way) {
        case 0:
            accessible->editableTextInterface()->insertText(start, inserted);
            model.change(model.command.left(start) + inserted + model.command.mid(start));
            break;
        case 1:
            accessible->editableTextInterface()->deleteText(start, end);
            model.change(model.command.left(start) + model.command.mid(end));
            break;
        case 2:
            accessible->editableTextInterface()->replaceText(start, end, inserted);
            model.change(model.command.left(start) + inserted + model.command.mid(end));
            break;
        case 3:
            accessible->textInterface()->setSelection(0, start, end);
            QApplication::clipboard()->setText(inserted);
            QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
            model.change(model.command.left(start) + inserted + model.command.mid(end));
            break;
        case 4:
            accessible->textInterface()->setSelection(0, start, end);
            QTest::keyClick(&field, Qt::Key_X, Qt::ControlModifier);
            if (start != end) {
                EXPECT_EQ(QApplication::clipboard()->text(), model.command.mid(start, end - start)) << "step " << step;
            }
            model.change(model.command.left(start) + model.command.mid(end));
            break;
        case 5:
            QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier);
            if (!model.undo.isEmpty()) {
                model.redo.append(model.command);
                model.command = model.undo.takeLast();
            }
            break;
        default:
            QTest::keyClick(&field, Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
            if (!model.redo.isEmpty()) {
                model.undo.append(model.command);
                model.command = model.redo.takeLast();
            }
            break;
        }
        // A removal on its own is taken in the next turn of the event loop.
        QCoreApplication::sendPostedEvents(&field, QEvent::MetaCall);
        ASSERT_EQ(field.command(), model.command) << trace;
        ASSERT_EQ(accessibleText(&field), model.command) << trace;
        ASSERT_EQ(paintedOutOfOrder(field), QString()) << trace;
        ASSERT_FALSE(field.isReadOnly()) << trace;
    }
}

// A one-line field: what assistive tools read is its text; while it can be edited a set is stored
// whole (also past the bound, since the bridge tells the tool it was done) and reaches the owner as
// an edit; a field shown cut and read only says so and offers no set.
TEST(ShownIsStoredTest, ALineFieldIsSetOnlyWhenItStoresTheSet)
{
    for (const Text& row : texts()) {
        SCOPED_TRACE(row.name);
        SettingsTextField field(QStringLiteral("Name"), QStringLiteral("Name"));
        field.showStored(QStringLiteral("before"));
        QSignalSpy edited(&field, &QLineEdit::textEdited);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&field);
        ASSERT_TRUE(accessible && accessible->editableTextInterface());
        EXPECT_TRUE(accessible->state().editable);
        accessible->editableTextInterface()->replaceText(0, 6, row.text);
        ASSERT_EQ(edited.size(), 1);
        EXPECT_EQ(edited.first().first().toString(), row.text);
        EXPECT_EQ(accessibleText(&field), field.text());
    }

    const QString tooLong(SettingsTextField::editableLength + 1, QLatin1Char('N'));
    SettingsTextField field(QStringLiteral("Name"), QStringLiteral("Name"));
    field.showStored(QStringLiteral("short"));
    QSignalSpy edited(&field, &QLineEdit::textEdited);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&field);
    accessible->editableTextInterface()->replaceText(0, 5, tooLong);
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited.first().first().toString(), tooLong);
    EXPECT_TRUE(field.shows(tooLong));

    // Now shown cut: read only, and so it tells, with no set offered.
    EXPECT_FALSE(accessible->state().editable);
    EXPECT_TRUE(accessible->state().readOnly);
    EXPECT_EQ(accessible->editableTextInterface(), nullptr);
    accessible->setText(QAccessible::Value, QStringLiteral("Short name"));
    EXPECT_EQ(edited.size(), 1);
    EXPECT_TRUE(field.shows(tooLong));
}

class HeardNamesTest : public SettingsViewModelTest {};

// What assistive tools hear where a user's name or command stands among the window's words (the
// list's rows, the copy menu's lines, an action card's title and summary, its switch and Delete, the
// caption under a field): the marks the eye sees, and no direction control of any kind, neither the
// user's (which would make it read reversed) nor the isolate the window draws it in.
TEST_F(HeardNamesTest, WhatAToolHearsOfANameIsItsMarksAndNothingElse)
{
    const struct {
        const char* name;
        QString text;
        QString mark;
    } rows[] = {
        {"a name that reads reversed", QStringLiteral("Imp \u202Eeman\u202C"), QStringLiteral("\u27E8RLO\u27E9eman\u27E8PDF\u27E9")},
        {"isolates of its own", QStringLiteral("a\u2067b\u2069c\u2068d"), QStringLiteral("\u27E8RLI\u27E9b\u27E8PDI\u27E9c")},
        {"right-to-left letters", QStringLiteral("\u05E9\u05DC\u05D5\u05DD 2"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD 2")},
        {"a line break", QStringLiteral("one\ntwo\u202E"), QStringLiteral("one\u23CEtwo\u27E8RLO\u27E9")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AppConfiguration configuration;
        configuration.desktops = {desktopOn(QStringLiteral("UUID-1"), 1, row.text), desktopOn(QStringLiteral("UUID-2"), 2)};
        configuration.desktops[0].mode = DesktopMode::applySettings;
        CustomActionConfiguration named = SettingsViewModel::newCustomAction(CustomActionType::shellCommand);
        named.name = row.text;
        named.command = row.text;
        configuration.desktops[0].customActions = {named};
        makeModel(configuration);
        model->setSelectedDesktopID(configuration.desktops.at(0).id);
        model->setAdvancedModeEnabled(true);
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* sidebar = new DesktopSidebar(model.get());
        auto* detail = new DesktopDetailView(model.get());
        layout->addWidget(sidebar);
        layout->addWidget(detail);
        window.show();

        CustomActionEditor* editor = detail->customActions()->editors().first();
        const auto name = [](QWidget* widget) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            return accessible ? accessible->text(QAccessible::Name) : QString();
        };
        QStringList heard = {sidebar->list()->item(0)->data(Qt::AccessibleTextRole).toString(), name(editor->nameLabel()),
                             name(editor->summaryLabel()), name(editor->enabledToggle()), name(editor->deleteButton())};
        if (!editor->nameField()->hint()->isHidden()) {
            heard.append(name(editor->nameField()->hint()));
        }
        model->setSelectedDesktopID(configuration.desktops.at(1).id);
        emit detail->copyMenu()->aboutToShow();
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(detail->copyMenu());
        ASSERT_TRUE(menu && menu->childCount() == 1);
        const QString menuLine = menu->child(0)->text(QAccessible::Name);
        heard.append(menuLine);
        // The line is heard as it is drawn, less the isolate.
        EXPECT_EQ(menuLine, SettingsStyle::heardText(DesktopSidebarRowView::displayTitle(QStringLiteral("Space 1 - ") + row.text)));

        for (const QString& text : std::as_const(heard)) {
            SCOPED_TRACE(text.toStdString());
            EXPECT_TRUE(text.contains(row.mark));
            EXPECT_FALSE(std::any_of(text.cbegin(), text.cend(), IsolatedText::isDirectionControl));
        }
    }
}

} // namespace
} // namespace varnulo::test
