#include "Settings/CommandField.h"

#include "Settings/CommandEditing.h"
#include "Settings/DirectionMarkHighlighter.h"
#include "Settings/SettingsStyle.h"
#include "Support/IsolatedText.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace varnulo {

namespace {

// The keys whose text a text editor inserts (Qt's own rule for a multi-line editor).
bool isTypedText(const QKeyEvent* event)
{
    const QString text = event->text();
    if (text.isEmpty()) {
        return false;
    }
    const QChar first = text.front();
    if (first.category() == QChar::Other_Format) {
        return true;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ShiftModifier | Qt::ControlModifier)) {
        return false;
    }
    return first.isPrint() || first.category() == QChar::Other_PrivateUse || first == u'\t'
        || (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

// The marks' lettering.
QFont markFont()
{
    return SettingsStyle::font(SettingsStyle::TextStyle::caption2, true);
}

} // namespace

CommandField::CommandField(QWidget* parent)
    : QPlainTextEdit(parent)
    , m_hint(SettingsStyle::makeLabel(
          QStringLiteral("Holds direction controls, shown here as marks where they stand. Elsewhere they can make "
                         "the command read in another order than it runs."),
          SettingsStyle::TextStyle::caption, SettingsStyle::Tint::orange, false, true))
{
    m_hint->setObjectName(QStringLiteral("CommandDirectionControls"));
    m_hint->setVisible(false);
    // A command runs from its first character to its last: every line reads from left to right,
    // whatever its first letter is.
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    document()->setDefaultTextOption(option);
    m_marks = new DirectionMarkHighlighter(document());
    m_marks->setMarkWidth(markWidth());
    // The field keeps its own history: the document's would bring a display cut back as a line end.
    document()->setUndoRedoEnabled(false);
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int) {
        if (!m_applying) {
            m_changedFrom = m_changedFrom < 0 ? from : std::min(m_changedFrom, from);
        }
    });
    connect(document(), &QTextDocument::contentsChanged, this, &CommandField::adoptDocumentChange);
}

CommandField::~CommandField()
{
    // Laid out by the creator; one never laid out goes with the field.
    if (m_hint && !m_hint->parent()) {
        delete m_hint;
    }
}

namespace {

// The caption can change only with an edit that takes a control out or puts one in; the rest need
// no look at the whole command, which may be many megabytes long.
bool touchesControls(const QList<CommandUndoStack::Change>& changes)
{
    const auto holdsControl = [](const QString& text) {
        return std::any_of(text.cbegin(), text.cend(), IsolatedText::isDirectionControl);
    };
    return std::any_of(changes.cbegin(), changes.cend(), [&](const CommandUndoStack::Change& change) {
        return holdsControl(change.removed) || holdsControl(change.inserted);
    });
}

} // namespace

void CommandField::showControlsCaption()
{
    const QString& command = m_text.command();
    const bool shown = std::any_of(command.cbegin(), command.cend(), IsolatedText::isDirectionControl);
    if (m_hint->isHidden() == shown) {
        m_hint->setVisible(shown);
    }
}

void CommandField::setCommand(const QString& command)
{
    takeOutsideChangeFirst();
    if (command == m_text.command()) {
        return;
    }
    m_undo.clear();
    ++m_revision;
    const int position = textCursor().position();
    m_text = CommandDisplayText(command);
    m_applying = true;
    setPlainText(m_text.shown());
    m_applying = false;
    // A character the document would not hand back unchanged: the field cannot edit this command
    // without altering it, so it only shows it.
    setReadOnly(!showsExactly());
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::min<int>(position, static_cast<int>(m_text.shown().size())));
    setTextCursor(cursor);
    showControlsCaption();
}

void CommandField::replaceCommand(const QString& command)
{
    takeOutsideChangeFirst();
    const QString before = m_text.command();
    if (command == before) {
        return;
    }
    showChange(m_text.apply({0, static_cast<int>(before.size()), command}));
    m_undo.record({{0, before, command}}, false);
    ++m_revision;
    setReadOnly(!showsExactly());
    placeCursor(0);
    showControlsCaption();
}

void CommandField::takeOutsideChangeFirst()
{
    // Whatever the field does next works on the command with the outside change in it.
    if (m_outsideChangePending) {
        takeOutsideChange();
    }
}

bool CommandField::showsExactly() const
{
    return !m_text.holdsMarkCharacters() && document()->toRawText() == m_text.shown();
}

int CommandField::markWidth() const
{
    const QFontMetrics metrics(markFont());
    int widest = 0;
    for (char16_t control = 0; control < 0x2070; ++control) {
        if (IsolatedText::isDirectionControl(QChar(control))) {
            widest = std::max(widest, metrics.horizontalAdvance(IsolatedText::controlName(QChar(control))));
        }
    }
    return widest + 8;
}

void CommandField::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_marks->setMarkWidth(markWidth());
    }
}

std::pair<int, int> CommandField::selectedRange() const
{
    const QTextCursor cursor = textCursor();
    return {m_text.commandPosition(cursor.selectionStart()), m_text.commandPosition(cursor.selectionEnd())};
}

void CommandField::replaceSelection(const QString& text, bool typing)
{
    const auto [start, end] = selectedRange();
    edit({{start, end, text}}, typing);
}

void CommandField::cutSelection()
{
    const auto [start, end] = selectedRange();
    if (start == end) {
        return;
    }
    copy();
    edit({{start, end, QString()}}, false);
}

void CommandField::edit(QList<CommandEdit> edits, bool typing)
{
    const QString before = m_text.command();
    QList<CommandUndoStack::Change> changes;
    for (CommandEdit& change : edits) {
        const int length = static_cast<int>(m_text.command().size());
        change.start = std::clamp(change.start, 0, length);
        change.end = std::clamp(change.end, change.start, length);
        if (change.changesNothing()) {
            continue;
        }
        changes.append({change.start, m_text.command().mid(change.start, change.end - change.start), change.text});
        showChange(m_text.apply(change));
    }
    if (changes.isEmpty()) {
        return;
    }
    placeCursor(changes.last().start + static_cast<int>(changes.last().inserted.size()));
    if (m_text.command() == before) {
        return;
    }
    m_undo.record(changes, typing);
    ++m_revision;
    if (touchesControls(changes)) {
        showControlsCaption();
    }
    emit commandEdited(m_text.command());
}

void CommandField::replay(const QList<CommandUndoStack::Change>& changes)
{
    if (changes.isEmpty()) {
        return;
    }
    for (const CommandUndoStack::Change& change : changes) {
        showChange(m_text.apply({change.start, change.start + static_cast<int>(change.removed.size()), change.inserted}));
    }
    placeCursor(changes.last().start + static_cast<int>(changes.last().inserted.size()));
    ++m_revision;
    // An undo may bring back a command the field can only show (a replacement recorded a step).
    setReadOnly(!showsExactly());
    if (touchesControls(changes)) {
        showControlsCaption();
    }
    emit commandEdited(m_text.command());
}

void CommandField::undoStep()
{
    replay(m_undo.undo());
}

void CommandField::redoStep()
{
    replay(m_undo.redo());
}

void CommandField::showChange(const CommandDisplayText::ShownChange& change)
{
    if (change.removed == 0 && change.inserted.isEmpty()) {
        return;
    }
    m_applying = true;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(change.start);
    cursor.setPosition(change.start + change.removed, QTextCursor::KeepAnchor);
    if (change.inserted.isEmpty()) {
        cursor.removeSelectedText();
    } else {
        cursor.insertText(change.inserted);
    }
    cursor.endEditBlock();
    m_applying = false;
}

void CommandField::placeCursor(int commandPosition)
{
    QTextCursor cursor = textCursor();
    cursor.setPosition(m_text.shownPosition(commandPosition));
    setTextCursor(cursor);
}

void CommandField::adoptDocumentChange()
{
    if (m_applying) {
        return;
    }
    const QString shown = document()->toRawText();
    if (shown == m_text.shown()) {
        m_changedFrom = -1;
        return;
    }
    // An assistive tool replaces text by removing it and then inserting the new text, as two
    // changes of the document: a removal waits for the rest of its change, so that the two are
    // taken as one edit of what differs, and nothing half-done is handed on.
    if (shown.size() < m_text.shown().size()) {
        if (!std::exchange(m_outsideChangePending, true)) {
            QMetaObject::invokeMethod(this, &CommandField::takeOutsideChange, Qt::QueuedConnection);
        }
        return;
    }
    takeOutsideChange();
}

void CommandField::takeOutsideChange()
{
    m_outsideChangePending = false;
    const int from = std::exchange(m_changedFrom, -1);
    const QString shown = document()->toRawText();
    if (shown == m_text.shown()) {
        return;
    }
    // Something other than the field changed the document. Read that as a command edit, put the
    // document back to what the field showed, and make the edit the field's own way.
    const CommandEdit change = m_text.editForShown(shown, from);
    showChange(CommandDisplayText::difference(shown, m_text.shown()));
    edit({change}, false);
}

bool CommandField::editByKey(QKeyEvent* event)
{
    const auto [start, end] = selectedRange();
    const QString& command = m_text.command();
    const int position = m_text.commandPosition(textCursor().position());
    const auto selectionOr = [start, end](const CommandEdit& otherwise) {
        return start != end ? CommandEdit{start, end, QString()} : otherwise;
    };
    // In the order Qt's own text editor tries them.
    if ((event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier))
        || event->matches(QKeySequence::Backspace)) {
        edit({selectionOr(CommandEditing::deleteBefore(command, position))}, false);
    } else if (event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator)) {
        replaceSelection(QStringLiteral("\n"), false);
    } else if (event->matches(QKeySequence::Undo)) {
        undoStep();
    } else if (event->matches(QKeySequence::Redo)) {
        redoStep();
    } else if (event->matches(QKeySequence::Cut)) {
        cutSelection();
    } else if (event->matches(QKeySequence::Paste)) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        const bool selection = clipboard->supportsSelection() && event->key() == Qt::Key_Insert
            && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
        insertFromMimeData(clipboard->mimeData(selection ? QClipboard::Selection : QClipboard::Clipboard));
    } else if (event->matches(QKeySequence::Delete)) {
        edit({selectionOr(CommandEditing::deleteAfter(command, position))}, false);
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        edit({selectionOr(CommandEditing::deleteWordAfter(command, position))}, false);
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        edit({selectionOr(CommandEditing::deleteWordBefore(command, position))}, false);
    } else if (event->matches(QKeySequence::DeleteEndOfLine)) {
        const int anchor = m_text.commandPosition(textCursor().anchor());
        edit({CommandEditing::deleteToLineEnd(command, anchor, position)}, false);
    } else if (isTypedText(event)) {
        replaceSelection(event->text(), true);
    } else {
        return false;
    }
    return true;
}

void CommandField::keyPressEvent(QKeyEvent* event)
{
    takeOutsideChangeFirst();
    if (isReadOnly() || !editByKey(event)) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CommandField::inputMethodEvent(QInputMethodEvent* event)
{
    takeOutsideChangeFirst();
    if (isReadOnly() || (event->commitString().isEmpty() && event->replacementLength() == 0)) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    auto [start, end] = selectedRange();
    const int position = textCursor().position();
    if (start == end && event->replacementLength() > 0) {
        start = m_text.commandPosition(position + event->replacementStart());
        end = m_text.commandPosition(position + event->replacementStart() + event->replacementLength());
    }
    edit({{start, end, event->commitString()}}, false);
    // What is still being composed is shown by Qt as before.
    QInputMethodEvent composing(event->preeditString(), event->attributes());
    QPlainTextEdit::inputMethodEvent(&composing);
    event->accept();
}

QMimeData* CommandField::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    m_selectionRange = {m_text.commandPosition(cursor.selectionStart()), m_text.commandPosition(cursor.selectionEnd())};
    data->setText(m_text.command().mid(m_selectionRange.first, m_selectionRange.second - m_selectionRange.first));
    m_selectionData = data;
    m_selectionRevision = m_revision;
    return data;
}

void CommandField::insertFromMimeData(const QMimeData* source)
{
    takeOutsideChangeFirst();
    if (isReadOnly() || !source || !source->hasText() || source->text().isEmpty()) {
        return;
    }
    replaceSelection(source->text(), false);
}

void CommandField::dropEvent(QDropEvent* event)
{
    takeOutsideChangeFirst();
    const QMimeData* data = event->mimeData();
    if (isReadOnly() || !data || !data->hasText() || data->text().isEmpty()) {
        QPlainTextEdit::dropEvent(event);
        return;
    }
    const int at = m_text.commandPosition(cursorForPosition(event->position().toPoint()).position());
    const bool ownSelection = (data == m_selectionData.data() || event->source() == viewport()) && m_selectionData
        && m_selectionRevision == m_revision;
    QList<CommandEdit> edits;
    if (ownSelection && event->dropAction() == Qt::MoveAction) {
        // A move within the field: the selection goes, and the same command text comes in at the drop.
        const auto [start, end] = m_selectionRange;
        if (at < start || at > end) {
            const QString moved = m_text.command().mid(start, end - start);
            edits = {{start, end, QString()}, {at > end ? at - (end - start) : at, at > end ? at - (end - start) : at, moved}};
        }
    } else {
        edits = {{at, at, data->text()}};
    }
    // Qt's own drop is left out; its drop caret goes as when a drag leaves.
    QDragLeaveEvent leave;
    QPlainTextEdit::dragLeaveEvent(&leave);
    event->acceptProposedAction();
    edit(edits, false);
}

void CommandField::takeOverMenu(QMenu* menu)
{
    const auto [start, end] = selectedRange();
    const bool selected = start != end;
    const auto takeOver = [this, menu](const char* name, bool enabled, void (CommandField::*step)()) {
        QAction* action = menu->findChild<QAction*>(QLatin1String(name));
        if (!action) {
            return;
        }
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, step);
        action->setEnabled(enabled);
    };
    takeOver("edit-undo", m_undo.canUndo(), &CommandField::undoStep);
    takeOver("edit-redo", m_undo.canRedo(), &CommandField::redoStep);
    takeOver("edit-cut", selected, &CommandField::cutSelection);
    if (QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
        disconnect(paste, &QAction::triggered, nullptr, nullptr);
        connect(paste, &QAction::triggered, this, [this] { insertFromMimeData(QGuiApplication::clipboard()->mimeData()); });
    }
    if (QAction* remove = menu->findChild<QAction*>(QStringLiteral("edit-delete"))) {
        disconnect(remove, &QAction::triggered, nullptr, nullptr);
        connect(remove, &QAction::triggered, this, [this] { replaceSelection(QString(), false); });
        remove->setEnabled(selected);
    }
}

void CommandField::contextMenuEvent(QContextMenuEvent* event)
{
    takeOutsideChangeFirst();
    // The standard menu, its editing entries taking the field's own ways as the keys do.
    QMenu* menu = createStandardContextMenu();
    takeOverMenu(menu);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void CommandField::paintEvent(QPaintEvent* event)
{
    QPlainTextEdit::paintEvent(event);
    QPainter painter(viewport());
    const QColor ink = palette().color(QPalette::PlaceholderText);
    const QColor markInk = palette().color(QPalette::Text);
    const QColor markFill = SettingsStyle::withOpacity(SettingsStyle::color(palette(), SettingsStyle::Tint::orange), 0.3);
    const QFont lettering = markFont();
    const QPointF origin = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF box = blockBoundingGeometry(block).translated(origin);
        if (box.top() > event->rect().bottom()) {
            break;
        }
        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() == 0) {
            continue;
        }
        // A direction control is drawn as its name in a box where it stands, in the order the
        // command holds it; the layout left it room and no ink.
        const QString text = block.text();
        for (qsizetype index = 0; index < text.size(); ++index) {
            if (!CommandDisplayText::isControlMark(text.at(index))) {
                continue;
            }
            const int at = static_cast<int>(index);
            const QTextLine line = layout->lineForTextPosition(at);
            if (!line.isValid()) {
                continue;
            }
            const qreal from = line.cursorToX(at);
            const qreal to = line.cursorToX(at + 1);
            const QRectF cell(box.left() + std::min(from, to) + 1, box.top() + line.y() + 1, std::abs(to - from) - 2,
                              line.height() - 2);
            painter.setPen(Qt::NoPen);
            painter.setBrush(markFill);
            painter.drawRoundedRect(cell, 3, 3);
            painter.setPen(markInk);
            painter.setFont(lettering);
            const QChar control = CommandDisplayText::commandCharacter(text.at(index));
            painter.drawText(cell, Qt::AlignCenter, IsolatedText::controlName(control));
        }
        // A block cut that is not a line end of the command ends in a faint "↩", so the two look different.
        const int end = block.position() + block.length() - 1;
        if (!block.next().isValid() || !m_text.isSoftBreakAt(end)) {
            continue;
        }
        const QTextLine line = layout->lineAt(layout->lineCount() - 1);
        const QPointF at(box.left() + line.naturalTextWidth() + 2, box.top() + line.y() + line.ascent());
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(at, QStringLiteral("\u21A9"));
    }
}

} // namespace varnulo
