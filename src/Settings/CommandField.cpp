#include "Settings/CommandField.h"

#include "Settings/CommandEditing.h"
#include "Settings/CommandFieldAccessible.h"
#include "Settings/DirectionMarkHighlighter.h"
#include "Settings/SettingsStyle.h"
#include "Support/IsolatedText.h"

#include <QAccessible>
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
#include <QTextLayout>

#include <algorithm>
#include <cmath>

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
    // A format character, such as a direction control, is typed even with Ctrl held, because this
    // test comes before the modifier test.
    if (first.category() == QChar::Other_Format) {
        return true;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Ctrl or Ctrl+Shift on their own make a shortcut, not text. Other combinations, such as Ctrl
    // with Alt, still type.
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ShiftModifier | Qt::ControlModifier)) {
        return false;
    }
    // Tab is typed, but other control characters such as escape are not printable and fall through
    // to Qt. A high surrogate counts only when its low half follows in the same text.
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
    // Hidden until showControlsCaption finds a control in the command.
    m_hint->setVisible(false);
    // A command runs from its first character to its last: every line reads from left to right,
    // whatever its first letter is.
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    document()->setDefaultTextOption(option);
    // The highlighter asks the field which document positions carry a mark, so a command's own
    // U+206A gets none.
    m_marks = new DirectionMarkHighlighter(document(), [this](int position) { return markedCharacterAt(position).has_value(); });
    m_marks->setMarkWidth(markWidth());
    CommandFieldAccessible::install();
    silenceDocumentChanges();
    // The field keeps its own history: the document's would bring a display cut back as a line end.
    document()->setUndoRedoEnabled(false);
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int) {
        if (!m_applying) {
            // Keeps the earliest start among changes made by others since the last take-over:
            // changes at 40 and then at 12 leave 12. The field's own changes, made with m_applying
            // set, are left out. editForShown uses this value to settle which of equal neighbours
            // changed.
            m_changedFrom = m_changedFrom < 0 ? from : std::min(m_changedFrom, from);
        }
    });
    // Every finished change of the document comes here, the field's own included;
    // adoptDocumentChange drops the field's own by the same flag.
    connect(document(), &QTextDocument::contentsChanged, this, &CommandField::adoptDocumentChange);
    // A place set in command positions holds until the cursor moves some other way.
    const auto forgetExactPlace = [this] {
        // setCommandSelection raises this flag while it moves the document cursor, so its own move
        // does not drop the place it is about to store.
        if (!m_settingExactPlace) {
            m_exactPlace.reset();
        }
    };
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, forgetExactPlace);
    connect(this, &QPlainTextEdit::selectionChanged, this, forgetExactPlace);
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
    // Scans the whole command. Callers come here only after replacing the command, or when
    // touchesControls finds an edit that moved a control in or out.
    const bool shown = std::any_of(command.cbegin(), command.cend(), IsolatedText::isDirectionControl);
    if (m_hint->isHidden() == shown) {
        m_hint->setVisible(shown);
    }
}

void CommandField::setCommand(const QString& command)
{
    // Taken first, so a pending outside change is read against the command it was made to, not
    // against the new one.
    takeOutsideChangeFirst();
    // An equal command keeps its undo history, cursor and exact place.
    if (command == m_text.command()) {
        return;
    }
    // Steps recorded against the old text could not be replayed on the new one, so the history
    // starts over.
    m_undo.clear();
    // Any drag data and any remembered column from the old text stop matching.
    ++m_revision;
    m_exactPlace.reset();
    // The cursor keeps its document position, cut back to the new shown length: 50 in a text shown
    // in 20 characters becomes 20.
    const int position = textCursor().position();
    const QString before = m_text.command();
    m_text = CommandDisplayText(command);
    // While m_applying is set, the contentsChange handler and adoptDocumentChange leave the
    // rewrite alone.
    m_applying = true;
    setPlainText(m_text.shown());
    m_applying = false;
    // A new text connects the text control to the document anew.
    silenceDocumentChanges();
    // Assistive tools hear only the part of the command that differs, in command positions.
    announceReplacement(before, command);
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::min<int>(position, static_cast<int>(m_text.shown().size())));
    setTextCursor(cursor);
    showControlsCaption();
}

void CommandField::recordOwnerStep(const QString& command, int before, int after)
{
    takeOutsideChangeFirst();
    m_exactPlace.reset();
    const QString previous = m_text.command();
    QList<CommandUndoStack::Change> changes;
    if (command != previous) {
        // The step spans the whole old command, from 0 to its length, so undoing it brings the
        // previous text back in one change.
        showChange(m_text.apply({0, static_cast<int>(previous.size()), command}));
        announceReplacement(previous, command);
        changes.append({0, previous, command});
        // Positions in a command replaced whole no longer point anywhere useful, so the cursor
        // goes to the start.
        placeCursor(0);
    }
    // Recorded even when the command is unchanged, so the step still carries the owner's before
    // and after states. No commandEdited is emitted here; replaying the step later emits
    // ownerStepReplayed instead.
    m_undo.recordWithOwner(changes, {before, after});
    ++m_revision;
    showControlsCaption();
}

void CommandField::takeOutsideChangeFirst()
{
    // Whatever the field does next works on the command with the outside change in it.
    if (m_outsideChangePending) {
        takeOutsideChange();
    }
}

int CommandField::markWidth() const
{
    const QFontMetrics metrics(markFont());
    int widest = 0;
    // Goes through each code unit below 0x2070, keeps the widest name among those IsolatedText
    // counts as direction controls, and hands the width to the highlighter.
    for (char16_t control = 0; control < 0x2070; ++control) {
        if (IsolatedText::isDirectionControl(QChar(control))) {
            widest = std::max(widest, metrics.horizontalAdvance(IsolatedText::controlName(QChar(control))));
        }
    }
    // Plus 8 pixels of room around the widest name.
    return widest + 8;
}

void CommandField::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // The marks' lettering is measured again whenever the field's font or style changes.
        m_marks->setMarkWidth(markWidth());
    }
}

std::pair<int, int> CommandField::selectedRange() const
{
    if (m_exactPlace) {
        // A place set in command positions wins over the document cursor, which may be unable to
        // hold it. Its anchor may lie after its position, so the pair is sorted.
        return std::minmax(m_exactPlace->anchor, m_exactPlace->position);
    }
    const QTextCursor cursor = textCursor();
    // selectionStart is never after selectionEnd, so this pair is already in order.
    return {m_text.commandPosition(cursor.selectionStart()), m_text.commandPosition(cursor.selectionEnd())};
}

void CommandField::replaceSelection(const QString& text, bool typing)
{
    const auto [start, end] = selectedRange();
    edit({{start, end, text}}, typing);
}

void CommandField::copySelection()
{
    // From the command: the document may not hold the selection as it is (half a "\r\n").
    const auto [start, end] = selectedRange();
    if (start != end) {
        // createMimeDataFromSelection reads the command, and it also remembers the range for a
        // later drop.
        QGuiApplication::clipboard()->setMimeData(createMimeDataFromSelection());
    }
}

void CommandField::cutSelection()
{
    const auto [start, end] = selectedRange();
    if (start == end) {
        return;
    }
    // Copied before the edit, because the edit removes the range the copy reads.
    copySelection();
    edit({{start, end, QString()}}, false);
}

void CommandField::edit(QList<CommandEdit> edits, bool typing)
{
    // An explicit place is dropped because its positions belong to the text before the edit.
    m_exactPlace.reset();
    const QString before = m_text.command();
    QList<CommandUndoStack::Change> changes;
    // Each edit is clamped against the command as the edits before it left it, so a list runs as a
    // sequence, each edit in the positions of the text the one before produced; the move in
    // dropEvent relies on this.
    for (CommandEdit& change : edits) {
        const int length = static_cast<int>(m_text.command().size());
        change.start = std::clamp(change.start, 0, length);
        // With a length of 10, an edit from 8 to 20 becomes 8 to 10, and an edit from 12 to 5
        // becomes 10 to 10.
        change.end = std::clamp(change.end, change.start, length);
        // An empty range with no text gets no apply, no announcement and no undo entry.
        if (change.changesNothing()) {
            continue;
        }
        // Read before apply replaces it, because undo needs it to put the text back.
        const QString removed = m_text.command().mid(change.start, change.end - change.start);
        changes.append({change.start, removed, change.text});
        showChange(m_text.apply(change));
        announceChange(change.start, removed, change.text);
    }
    if (changes.isEmpty()) {
        return;
    }
    // The cursor goes after the last edit's inserted text, even when the command ends up
    // unchanged.
    placeCursor(changes.last().start + static_cast<int>(changes.last().inserted.size()));
    // Pasting "ab" over a selected "ab" leaves the command as it was, so there is no undo step, no
    // new revision and no signal.
    if (m_text.command() == before) {
        return;
    }
    // `typing` goes to the undo history together with the change.
    m_undo.record(changes, typing);
    ++m_revision;
    if (touchesControls(changes)) {
        showControlsCaption();
    }
    emit commandEdited(m_text.command());
}

void CommandField::replay(const QList<CommandUndoStack::Change>& changes)
{
    m_exactPlace.reset();
    // A step recorded by recordOwnerStep also carries an owner state, and that state may come with
    // no changes at all.
    const std::optional<int> owner = m_undo.replayedOwnerState();
    // An empty list with no owner state changes nothing, and the revision stays as it is.
    if (changes.isEmpty() && !owner) {
        return;
    }
    // Changes are applied in the order the history gives them, each in the positions of the text
    // the one before left.
    for (const CommandUndoStack::Change& change : changes) {
        showChange(m_text.apply({change.start, change.start + static_cast<int>(change.removed.size()), change.inserted}));
        announceChange(change.start, change.removed, change.inserted);
    }
    if (!changes.isEmpty()) {
        placeCursor(changes.last().start + static_cast<int>(changes.last().inserted.size()));
    }
    ++m_revision;
    if (touchesControls(changes)) {
        showControlsCaption();
    }
    if (owner) {
        emit ownerStepReplayed(m_text.command(), *owner);
        return;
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

void CommandField::silenceDocumentChanges()
{
    // Qt's text control tells assistive tools of every change of the document, in its positions and
    // with its text (a cut of a long line, "\r\n" as one block end, a stand-in); they hear of the
    // command's changes from the field instead.
    for (QObject* child : children()) {
        // Only the control's link to contentsChange is cut; the rest of its ties to the document
        // stay.
        if (child->inherits("QWidgetTextControl")) {
            disconnect(document(), &QTextDocument::contentsChange, child, nullptr);
        }
    }
}

void CommandField::announceChange(int start, const QString& removed, const QString& inserted)
{
    // Skipped when no assistive tool listens, and for a change of nothing.
    if (!QAccessible::isActive() || (removed.isEmpty() && inserted.isEmpty())) {
        return;
    }
    // Positions and texts are the command's, never the document's.
    if (removed.isEmpty()) {
        QAccessibleTextInsertEvent event(this, start, inserted);
        QAccessible::updateAccessibility(&event);
    } else if (inserted.isEmpty()) {
        QAccessibleTextRemoveEvent event(this, start, removed);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextUpdateEvent event(this, start, removed, inserted);
        QAccessible::updateAccessibility(&event);
    }
}

void CommandField::announceReplacement(const QString& before, const QString& after)
{
    if (!QAccessible::isActive()) {
        return;
    }
    // Only what differs: a command may be megabytes long.
    const CommandDisplayText::ShownChange change = CommandDisplayText::difference(before, after);
    announceChange(change.start, before.mid(change.start, change.removed), change.inserted);
}

void CommandField::showChange(const CommandDisplayText::ShownChange& change)
{
    if (change.removed == 0 && change.inserted.isEmpty()) {
        return;
    }
    // Set for the whole edit, so the contentsChange handler and adoptDocumentChange take it as the
    // field's own.
    m_applying = true;
    // A separate cursor on the document, so the range edited is never the widget's own cursor or
    // selection.
    QTextCursor cursor(document());
    // One edit block, so the document reports the removal and the insertion as one change.
    cursor.beginEditBlock();
    cursor.setPosition(change.start);
    cursor.setPosition(change.start + change.removed, QTextCursor::KeepAnchor);
    // insertText replaces the selected range; removal alone needs removeSelectedText.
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
    // When the text is the same, for example after a format change, nothing needs doing, and the
    // start noted for the change is forgotten.
    if (shown == m_text.shown()) {
        m_changedFrom = -1;
        return;
    }
    // An assistive tool replaces text by removing it and then inserting the new text, as two
    // changes of the document: a removal waits for the rest of its change, so that the two are
    // taken as one edit of what differs, and nothing half-done is handed on.
    if (shown.size() < m_text.shown().size()) {
        // std::exchange returns the old flag, so only the first removal queues a take-over and
        // later changes wait for it. Until it runs, each entry point calls takeOutsideChangeFirst.
        if (!std::exchange(m_outsideChangePending, true)) {
            QMetaObject::invokeMethod(this, &CommandField::takeOutsideChange, Qt::QueuedConnection);
        }
        return;
    }
    // A growth, or a change of the same length, is complete and is taken now, together with any
    // removal still waiting.
    takeOutsideChange();
}

void CommandField::takeOutsideChange()
{
    m_outsideChangePending = false;
    // Read and cleared together, so the next outside change starts from a fresh earliest start.
    const int from = std::exchange(m_changedFrom, -1);
    const QString shown = document()->toRawText();
    // A removal and an insertion that together restore the shown text leave nothing to do.
    if (shown == m_text.shown()) {
        return;
    }
    // Something other than the field changed the document. Read that as a command edit, put the
    // document back to what the field showed, and make the edit the field's own way.
    const CommandEdit change = m_text.editForShown(shown, from);
    // The document goes back to the field's text first, because the edit's shown change is worked
    // out against that text.
    showChange(CommandDisplayText::difference(shown, m_text.shown()));
    edit({change}, false);
}

bool CommandField::editByKey(QKeyEvent* event)
{
    const auto [start, end] = selectedRange();
    const QString& command = m_text.command();
    const int position = commandCursorPosition();
    // With a selection, Backspace, Delete and the word keys remove just the selection.
    const auto selectionOr = [start, end](const CommandEdit& otherwise) {
        return start != end ? CommandEdit{start, end, QString()} : otherwise;
    };
    // In the order Qt's own text editor tries them.
    if ((event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier))
        || event->matches(QKeySequence::Backspace)) {
        edit({selectionOr(CommandEditing::deleteBefore(command, position))}, false);
    } else if (event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator)) {
        // Enter always inserts a line feed, whatever line ends the command holds elsewhere.
        replaceSelection(QStringLiteral("\n"), false);
    } else if (event->matches(QKeySequence::Undo)) {
        undoStep();
    } else if (event->matches(QKeySequence::Redo)) {
        redoStep();
    } else if (event->matches(QKeySequence::Cut)) {
        cutSelection();
    } else if (event->matches(QKeySequence::Paste)) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Ctrl+Shift+Insert pastes the selection clipboard where the platform has one; every other
        // paste key pastes the clipboard.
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
        // Ctrl+K removes from the selection's anchor rather than removing the selection: from
        // anchor 3, with the cursor on a line that ends at 9, it removes 3 to 9.
        const int anchor = m_exactPlace ? m_exactPlace->anchor : m_text.commandPosition(textCursor().anchor());
        edit({CommandEditing::deleteToLineEnd(command, anchor, position)}, false);
    } else if (isTypedText(event)) {
        // Only typed text passes `typing` as true.
        replaceSelection(event->text(), true);
    } else {
        // Keys not handled here go on to Qt or to the caller.
        return false;
    }
    return true;
}

void CommandField::keyPressEvent(QKeyEvent* event)
{
    takeOutsideChangeFirst();
    // Copy works in a read-only field too, and is checked before the editing keys.
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    if (!isReadOnly() && editByKey(event)) {
        event->accept();
        return;
    }
    // Vertical moves are found where the field paints; every other key, moves along a line
    // included, goes to Qt.
    const bool selecting = event->matches(QKeySequence::SelectNextLine) || event->matches(QKeySequence::SelectPreviousLine)
        || event->matches(QKeySequence::SelectNextPage) || event->matches(QKeySequence::SelectPreviousPage);
    if (selecting || event->matches(QKeySequence::MoveToNextLine) || event->matches(QKeySequence::MoveToPreviousLine)
        || event->matches(QKeySequence::MoveToNextPage) || event->matches(QKeySequence::MoveToPreviousPage)) {
        moveVertically(event, selecting);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

qreal CommandField::paintedX(int documentPosition) const
{
    const QTextBlock block = document()->findBlock(documentPosition);
    const std::unique_ptr<QTextLayout> painted = paintedLayout(block);
    // Uses the painted copy when the block has one, and the block's own layout otherwise; a
    // position with no line gives 0.
    const QTextLayout* layout = painted ? painted.get() : block.layout();
    const int at = documentPosition - block.position();
    const QTextLine line = layout ? layout->lineForTextPosition(at) : QTextLine();
    return line.isValid() ? line.cursorToX(at) : 0;
}

void CommandField::moveVertically(QKeyEvent* event, bool selecting)
{
    // Qt finds the line above or below; the place in it is found where the field paints, so that
    // the cursor keeps to the column the eye follows also through lines that hold controls.
    const int from = textCursor().position();
    const bool goingOn = m_verticalMove && m_verticalMove->position == from && m_verticalMove->revision == m_revision;
    const qreal x = goingOn ? m_verticalMove->x : paintedX(from);
    // Qt picks the line above or below; only the line it lands in is used.
    QPlainTextEdit::keyPressEvent(event);
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    const QTextLayout* real = block.layout();
    // Nothing more happens when Qt did not move the cursor, as on the first or last line.
    if (cursor.position() != from && real && real->lineCount() > 0) {
        const QTextLine landed = real->lineForTextPosition(cursor.position() - block.position());
        const std::unique_ptr<QTextLayout> painted = paintedLayout(block);
        // The same line number in the painted copy, whose line breaks match the block's own.
        const QTextLine line = painted && landed.isValid() ? painted->lineAt(landed.lineNumber()) : landed;
        if (line.isValid()) {
            cursor.setPosition(block.position() + line.xToCursor(x),
                               selecting ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
            setTextCursor(cursor);
            QClipboard* clipboard = QGuiApplication::clipboard();
            // A selection made by keys also goes to the selection clipboard where the platform has
            // one.
            if (selecting && cursor.hasSelection() && clipboard->supportsSelection()) {
                clipboard->setMimeData(createMimeDataFromSelection(), QClipboard::Selection);
            }
        }
    }
    // Stored even when the cursor did not move, with the column aimed at rather than the one
    // reached.
    m_verticalMove = VerticalMove{textCursor().position(), m_revision, x};
}

void CommandField::inputMethodEvent(QInputMethodEvent* event)
{
    takeOutsideChangeFirst();
    // A pure composition, with nothing committed or replaced, is left to Qt entirely.
    if (isReadOnly() || (event->commitString().isEmpty() && event->replacementLength() == 0)) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    auto [start, end] = selectedRange();
    const int position = textCursor().position();
    // With no selection, the range to replace is given relative to the document cursor and is
    // mapped into command positions; a selection is replaced as it stands.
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
    auto* data = new QMimeData;
    // The range, the data pointer and the revision are kept from within a const method, so
    // dropEvent can tell a drag of this very selection.
    m_selectionRange = selectedRange();
    data->setText(m_text.command().mid(m_selectionRange.first, m_selectionRange.second - m_selectionRange.first));
    m_selectionData = data;
    m_selectionRevision = m_revision;
    return data;
}

void CommandField::insertFromMimeData(const QMimeData* source)
{
    takeOutsideChangeFirst();
    // A paste with no text, or with empty text, changes nothing.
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
    // The drop point is found where the field paints, then mapped to a command position.
    const int at = m_text.commandPosition(paintedPositionAt(event->position()));
    // A drag counts as the field's own only while its selection data still exists and no edit came
    // since it was made; otherwise its range may no longer match the command.
    const bool ownSelection = (data == m_selectionData.data() || event->source() == viewport()) && m_selectionData
        && m_selectionRevision == m_revision;
    QList<CommandEdit> edits;
    if (ownSelection && event->dropAction() == Qt::MoveAction) {
        // A move within the field: the selection goes, and the same command text comes in at the drop.
        const auto [start, end] = m_selectionRange;
        // A drop inside the selection or at either edge moves nothing: `edits` stays empty and
        // edit() returns early.
        if (at < start || at > end) {
            const QString moved = m_text.command().mid(start, end - start);
            // The removal comes first, so an insertion after the selection moves back by its
            // length: a selection from 2 to 5 dropped at 9 goes in at 6.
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
        // Entries are found by the names Qt gives its standard menu; one not found is left as Qt
        // made it.
        QAction* action = menu->findChild<QAction*>(QLatin1String(name));
        if (!action) {
            return;
        }
        // The document-based slot is disconnected, so only the field's step runs.
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, step);
        action->setEnabled(enabled);
    };
    takeOver("edit-undo", m_undo.canUndo(), &CommandField::undoStep);
    takeOver("edit-redo", m_undo.canRedo(), &CommandField::redoStep);
    takeOver("edit-cut", selected, &CommandField::cutSelection);
    takeOver("edit-copy", selected, &CommandField::copySelection);
    // Paste keeps the enabled state Qt gave it.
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
    // popup returns at once, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

std::optional<QChar> CommandField::markedCharacterAt(int documentPosition) const
{
    const QString& shown = m_text.shown();
    // A position outside the shown text, the one just past its end included, carries no mark.
    if (documentPosition < 0 || documentPosition >= shown.size()) {
        return std::nullopt;
    }
    const QChar character = shown.at(documentPosition);
    if (IsolatedText::isDirectionControl(character)) {
        return character;
    }
    if (character != QChar(CommandDisplayText::standIn)) {
        return std::nullopt;
    }
    // The command's own U+206A is just text; a stand-in marks what the document cannot hold.
    const int position = m_text.commandPosition(documentPosition);
    const QChar held = position < m_text.command().size() ? m_text.command().at(position) : QChar();
    return CommandDisplayText::needsStandIn(held) ? std::optional<QChar>(held) : std::nullopt;
}

std::unique_ptr<QTextLayout> CommandField::paintedLayout(const QTextBlock& block) const
{
    const QTextLayout* real = block.layout();
    // With no layout, or a layout with no lines, there is nothing painted that could differ.
    if (!real || real->lineCount() == 0) {
        return nullptr;
    }
    QString text = block.text();
    bool marked = false;
    for (QChar& character : text) {
        // In the copy a control is a format character of no width that breaks lines as the
        // controls do and takes no part in the order of the line.
        if (IsolatedText::isDirectionControl(character)) {
            character = QChar(CommandDisplayText::standIn);
            marked = true;
        } else if (character == QChar(CommandDisplayText::standIn)) {
            marked = true;
        }
    }
    // A block with nothing to mark is painted by Qt alone.
    if (!marked) {
        return nullptr;
    }
    // The copy takes the block's font, options, formats and composition, so only the controls'
    // effect differs.
    auto inert = std::make_unique<QTextLayout>(text, document()->defaultFont());
    inert->setTextOption(real->textOption());
    inert->setFormats(real->formats());
    if (!real->preeditAreaText().isEmpty()) {
        inert->setPreeditArea(real->preeditAreaPosition(), real->preeditAreaText());
    }
    inert->beginLayout();
    // Each line gets the width and place of the real line at the same index, so the copy breaks
    // where the block's own layout does.
    for (int index = 0; index < real->lineCount(); ++index) {
        const QTextLine realLine = real->lineAt(index);
        QTextLine line = inert->createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLeadingIncluded(true);
        line.setLineWidth(realLine.width());
        line.setPosition(realLine.position());
        // If a line still breaks elsewhere, the copy is dropped and the block is painted from its
        // own layout.
        if (line.textStart() != realLine.textStart() || line.textLength() != realLine.textLength()) {
            inert->endLayout();
            return nullptr;
        }
    }
    inert->endLayout();
    // A copy with fewer lines than the real layout is not used either.
    return inert->lineCount() == real->lineCount() ? std::move(inert) : nullptr;
}

int CommandField::paintedPositionAt(const QPointF& point) const
{
    // Only the block is taken from here; the place in it comes from the painted copy when there is
    // one.
    const QTextCursor under = cursorForPosition(point.toPoint());
    const QTextBlock block = under.block();
    const std::unique_ptr<QTextLayout> inert = paintedLayout(block);
    if (!inert) {
        return under.position();
    }
    // The point relative to the block's top left in the viewport.
    const QPointF inBlock = point - blockBoundingGeometry(block).translated(contentOffset()).topLeft();
    for (int index = 0; index < inert->lineCount(); ++index) {
        const QTextLine line = inert->lineAt(index);
        // The first line whose bottom lies below the point, or the last line for a point below all
        // of them.
        if (inBlock.y() < line.y() + line.height() || index == inert->lineCount() - 1) {
            return block.position() + line.xToCursor(inBlock.x());
        }
    }
    return under.position();
}

QPointF CommandField::layoutPoint(const QPointF& point) const
{
    const QTextBlock block = cursorForPosition(point.toPoint()).block();
    if (!paintedLayout(block)) {
        return point;
    }
    // The document place painted under the point, relative to the block.
    const int wanted = paintedPositionAt(point) - block.position();
    const QTextLayout* layout = block.layout();
    const QTextLine real = layout->lineForTextPosition(wanted);
    if (!real.isValid()) {
        return point;
    }
    // The block's own layout obeys the controls, and where it does its places do not follow its
    // x (the ends of a reversed run share one): of the whole pixels across the line, the one it
    // takes for the wanted place nearest to where it has that place.
    const qreal originX = blockBoundingGeometry(block).translated(contentOffset()).left();
    const qreal near = real.cursorToX(wanted);
    std::optional<int> found;
    // Every whole pixel from one before the line's left to one past its right, using the wider of
    // its set and natural widths: a line at 0 that is 300 wide scans -1 to 301.
    const int from = static_cast<int>(std::floor(real.x())) - 1;
    const int to = static_cast<int>(std::ceil(real.x() + std::max(real.width(), real.naturalTextWidth()))) + 1;
    for (int x = from; x <= to; ++x) {
        // Among the pixels where the real layout gives the wanted place, the one nearest the real
        // layout's own x for that place; ties keep the leftmost.
        if (real.xToCursor(x) == wanted && (!found || std::abs(x - near) < std::abs(*found - near))) {
            found = x;
        }
    }
    // Mid-height of the line, so the real layout picks that same line.
    const qreal y = blockBoundingGeometry(block).translated(contentOffset()).top() + real.y() + real.height() / 2;
    // If no pixel matches, the real layout's x for the place is used.
    return {originX + (found ? *found : near), y};
}

std::unique_ptr<QMouseEvent> CommandField::movedToLayout(const QMouseEvent& event) const
{
    // A copy with only the local position moved; the buttons, modifiers, device and other
    // positions stay as they were.
    return std::make_unique<QMouseEvent>(event.type(), layoutPoint(event.position()), event.scenePosition(),
                                         event.globalPosition(), event.button(), event.buttons(), event.modifiers(),
                                         event.pointingDevice());
}

void CommandField::mousePressEvent(QMouseEvent* event)
{
    const std::unique_ptr<QMouseEvent> moved = movedToLayout(*event);
    // Qt works on the moved copy, and whether it accepted it is handed back on the original;
    // moves, releases and double clicks are treated the same way.
    QPlainTextEdit::mousePressEvent(moved.get());
    event->setAccepted(moved->isAccepted());
}

void CommandField::mouseMoveEvent(QMouseEvent* event)
{
    const std::unique_ptr<QMouseEvent> moved = movedToLayout(*event);
    QPlainTextEdit::mouseMoveEvent(moved.get());
    event->setAccepted(moved->isAccepted());
}

void CommandField::mouseReleaseEvent(QMouseEvent* event)
{
    const std::unique_ptr<QMouseEvent> moved = movedToLayout(*event);
    QPlainTextEdit::mouseReleaseEvent(moved.get());
    event->setAccepted(moved->isAccepted());
}

void CommandField::mouseDoubleClickEvent(QMouseEvent* event)
{
    const std::unique_ptr<QMouseEvent> moved = movedToLayout(*event);
    QPlainTextEdit::mouseDoubleClickEvent(moved.get());
    event->setAccepted(moved->isAccepted());
}

void CommandField::paintInertBlock(QPainter& painter, const QTextBlock& block, const QTextLayout& inert,
                                   const QPointF& origin, const QRect& clip)
{
    // Drawn over what Qt drew from the block's own layout, in which the controls took effect.
    const QAbstractTextDocumentLayout::PaintContext context = getPaintContext();
    const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
    // The block's whole row is filled with the base colour first, so what Qt drew from the block's
    // own layout does not show through.
    painter.fillRect(QRectF(0, box.top(), viewport()->width(), box.height()).intersected(clip), palette().base());
    painter.setPen(context.palette.text().color());
    QList<QTextLayout::FormatRange> selections;
    const int start = block.position();
    const int length = block.length();
    // Document selections become ranges within the block; those that do not overlap it are
    // dropped.
    for (const QAbstractTextDocumentLayout::Selection& range : context.selections) {
        const int from = range.cursor.selectionStart() - start;
        const int to = range.cursor.selectionEnd() - start;
        if (from < length && to > 0 && to > from) {
            selections.append({from, to - from, range.format});
        }
    }
    inert.draw(&painter, origin, selections, clip);
    const bool editable = !isReadOnly();
    int cursor = context.cursorPosition;
    // A cursor position below -1 stands for a caret inside the text being composed: -2 puts it at
    // the composition's start, and -5 puts it three characters in.
    if (editable && cursor < -1 && !inert.preeditAreaText().isEmpty()) {
        inert.drawCursor(&painter, origin, inert.preeditAreaPosition() - (cursor + 2), cursorWidth());
    } else if ((editable || (textInteractionFlags() & Qt::TextSelectableByKeyboard)) && cursor >= start
               && cursor < start + length) {
        inert.drawCursor(&painter, origin, cursor - start, cursorWidth());
    }
}

void CommandField::paintEvent(QPaintEvent* event)
{
    // Qt paints first; blocks with marks are then painted over.
    QPlainTextEdit::paintEvent(event);
    QPainter painter(viewport());
    painter.setClipRect(event->rect());
    const QColor ink = palette().color(QPalette::PlaceholderText);
    const QColor markInk = palette().color(QPalette::Text);
    const QColor markFill = SettingsStyle::withOpacity(SettingsStyle::color(palette(), SettingsStyle::Tint::orange), 0.3);
    const QFont lettering = markFont();
    const QPointF origin = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF box = blockBoundingGeometry(block).translated(origin);
        // Blocks starting below the area to paint end the loop.
        if (box.top() > event->rect().bottom()) {
            break;
        }
        const QTextLayout* real = block.layout();
        if (!real || real->lineCount() == 0) {
            continue;
        }
        const std::unique_ptr<QTextLayout> inert = paintedLayout(block);
        const QTextLayout* layout = inert ? inert.get() : real;
        if (inert) {
            paintInertBlock(painter, block, *inert, QPointF(origin.x(), box.top()), event->rect());
            // Each mark is its character's name in a box, where the command holds it.
            const QString text = block.text();
            // The block's text leaves out the text being composed while the layout holds it, so a
            // mark after the composition sits that much further on in the layout.
            const int preeditAt = layout->preeditAreaText().isEmpty() ? -1 : layout->preeditAreaPosition();
            for (qsizetype index = 0; index < text.size(); ++index) {
                const QChar character = text.at(index);
                if (!IsolatedText::isDirectionControl(character) && character != QChar(CommandDisplayText::standIn)) {
                    continue;
                }
                // Only characters that markedCharacterAt confirms are marked; the command's own
                // U+206A is passed over.
                const std::optional<QChar> marked = markedCharacterAt(block.position() + static_cast<int>(index));
                if (!marked) {
                    continue;
                }
                int at = static_cast<int>(index);
                if (preeditAt >= 0 && at >= preeditAt) {
                    at += static_cast<int>(layout->preeditAreaText().size());
                }
                const QTextLine line = layout->lineForTextPosition(at);
                if (!line.isValid()) {
                    continue;
                }
                // The cell runs from the character's place to the next place; in a right-to-left
                // run the smaller of the two is the left edge.
                const qreal from = line.cursorToX(at);
                const qreal to = line.cursorToX(at + 1);
                // Inset by one pixel on each side.
                const QRectF cell(box.left() + std::min(from, to) + 1, box.top() + line.y() + 1, std::abs(to - from) - 2,
                                  line.height() - 2);
                painter.setPen(Qt::NoPen);
                painter.setBrush(markFill);
                painter.drawRoundedRect(cell, 3, 3);
                painter.setPen(markInk);
                painter.setFont(lettering);
                const QString name = IsolatedText::isDirectionControl(*marked)
                    ? IsolatedText::controlName(*marked)
                    : QString::number(marked->unicode(), 16).toUpper();
                painter.drawText(cell, Qt::AlignCenter, name);
            }
        }
        // A block cut that is not a line end of the command ends in a faint "↩", so the two look different.
        const int end = block.position() + block.length() - 1;
        // The last block has no block end, and a real line end of the command gets no arrow.
        if (!block.next().isValid() || !m_text.isSoftBreakAt(end)) {
            continue;
        }
        const QTextLine line = layout->lineAt(layout->lineCount() - 1);
        // Just past the line's text, on its baseline.
        const QPointF at(box.left() + line.naturalTextWidth() + 2, box.top() + line.y() + line.ascent());
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(at, QStringLiteral("\u21A9"));
    }
}

int CommandField::commandCursorPosition() const
{
    return m_exactPlace ? m_exactPlace->position : m_text.commandPosition(textCursor().position());
}

void CommandField::setCommandCursorPosition(int position)
{
    setCommandSelection(position, position);
}

void CommandField::setCommandSelection(int start, int end)
{
    // The document may have no place of its own for it (between "\r" and "\n", in a cut): the
    // field keeps the command's, for whatever comes next (a paste, a key, a copy).
    const int length = static_cast<int>(m_text.command().size());
    // Both ends are clamped to the command, keeping their order: -3 becomes 0, and a place past
    // the end becomes the command's length.
    const ExactPlace place{std::clamp(start, 0, length), std::clamp(end, 0, length)};
    QTextCursor cursor = textCursor();
    cursor.setPosition(m_text.shownPosition(place.anchor));
    cursor.setPosition(m_text.shownPosition(place.position), QTextCursor::KeepAnchor);
    // Raised while the cursor moves, so the cursor and selection signals do not drop the place set
    // here.
    m_settingExactPlace = true;
    setTextCursor(cursor);
    m_settingExactPlace = false;
    m_exactPlace = place;
}

bool CommandField::editFromOutside(int start, int end, const QString& text)
{
    takeOutsideChangeFirst();
    // Refused while the field is read-only or disabled; the result tells whether the edit was
    // made.
    if (isReadOnly() || !isEnabled()) {
        return false;
    }
    const int length = static_cast<int>(m_text.command().size());
    // Unlike edit, which clamps, this refuses an out-of-range request whole.
    if (start < 0 || end < start || end > length) {
        return false;
    }
    edit({{start, end, text}}, false);
    return true;
}

QRect CommandField::commandCharacterRect(int position) const
{
    const int shown = m_text.shownPosition(std::clamp(position, 0, static_cast<int>(m_text.command().size())));
    QTextCursor cursor(document());
    cursor.setPosition(shown);
    const QRect caret = cursorRect(cursor);
    // The character's box where the field paints it, which in a line with controls is not where
    // the block's own layout has it: from its place to the next one on the same line (leftwards
    // for a right-to-left letter).
    const QTextBlock block = cursor.block();
    const qreal left = blockBoundingGeometry(block).translated(contentOffset()).left();
    const qreal from = paintedX(shown);
    // Without a next place on the same visual line, the box is one average character wide, and at
    // least one pixel.
    qreal to = from + std::max(1, fontMetrics().averageCharWidth());
    // The last character of a block has no next character, since what follows it is the block's
    // separator.
    if (shown + 1 < block.position() + block.length() - 1) {
        QTextCursor next(document());
        next.setPosition(shown + 1);
        // A next place on the same top is on the same visual line; after a wrap it is not used.
        if (cursorRect(next).top() == caret.top()) {
            to = paintedX(shown + 1);
        }
    }
    const int x = qRound(left + std::min(from, to));
    const int width = std::max(1, qRound(std::abs(to - from)));
    // Mapped from viewport to widget coordinates.
    return QRect(viewport()->mapTo(this, QPoint(x, caret.top())), QSize(width, caret.height()));
}

int CommandField::commandPositionAt(const QPoint& point) const
{
    // The widget point is moved into the viewport first, and the place painted there is then
    // mapped to the command.
    return m_text.commandPosition(paintedPositionAt(QPointF(viewport()->mapFrom(this, point))));
}

} // namespace varnulo
