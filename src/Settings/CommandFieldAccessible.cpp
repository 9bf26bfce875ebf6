/*
 * Gives assistive tools a text and editable-text view of a CommandField, and reads and writes the
 * command through the field's own command-level calls rather than through its document. install
 * registers a factory a single time. Qt then asks that factory about widgets, and it returns a
 * CommandFieldAccessible only for objects whose class name is exactly CommandField's. Reads (text,
 * selection, cursor, geometry) go straight to the field. Every write goes through editFromOutside,
 * so a replacement, deletion or insertion is one edit. The editable interface and the editable
 * state both follow isEditable, which is read again at each query.
 */
#include "Settings/CommandFieldAccessible.h"

#include "Settings/CommandField.h"

#include <algorithm>

namespace varnulo {

namespace {

QAccessibleInterface* makeCommandFieldAccessible(const QString& className, QObject* object)
{
    // Qt calls factories with each class name in an object's hierarchy, so comparing the exact
    // name keeps a base-class name from getting this interface.
    if (className == QLatin1String(CommandField::staticMetaObject.className())) {
        if (auto* field = qobject_cast<CommandField*>(object)) {
            return new CommandFieldAccessible(field);
        }
    }
    return nullptr;
}

} // namespace

CommandFieldAccessible::CommandFieldAccessible(CommandField* field)
    : QAccessibleWidget(field, QAccessible::EditableText)
{
}

void CommandFieldAccessible::install()
{
    // A function-local static is initialized once, even with concurrent callers, so the factory is
    // registered only on the first call.
    static const bool installed = [] {
        QAccessible::installFactory(makeCommandFieldAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

CommandField* CommandFieldAccessible::field() const
{
    return static_cast<CommandField*>(widget());
}

bool CommandFieldAccessible::isEditable() const
{
    // A read-only or a disabled field is not editable. This is checked on every call, so a later
    // setReadOnly or setEnabled shows at the next query.
    return !field()->isReadOnly() && field()->isEnabled();
}

void* CommandFieldAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface) {
        return static_cast<QAccessibleTextInterface*>(this);
    }
    if (type == QAccessible::EditableTextInterface) {
        // While the field cannot be edited, no editable interface is handed out, so no tool is
        // offered an edit the field would refuse.
        return isEditable() ? static_cast<QAccessibleEditableTextInterface*>(this) : nullptr;
    }
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State CommandFieldAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = isEditable();
    // readOnly is always the inverse of editable, so the two flags never disagree.
    state.readOnly = !state.editable;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString CommandFieldAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value) {
        return field()->command();
    }
    return QAccessibleWidget::text(type);
}

void CommandFieldAccessible::setText(QAccessible::Text type, const QString& text)
{
    if (type != QAccessible::Value) {
        QAccessibleWidget::setText(type, text);
        return;
    }
    // Setting the value replaces the whole command, from offset 0 to characterCount, as a single
    // edit.
    field()->editFromOutside(0, characterCount(), text);
}

void CommandFieldAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    const auto [start, end] = field()->commandSelection();
    // Only one selection exists. Any index other than 0, or an empty selection (start equal to
    // end), reports 0 to 0, which matches selectionCount returning 0.
    if (selectionIndex != 0 || start == end) {
        *startOffset = *endOffset = 0;
        return;
    }
    *startOffset = start;
    *endOffset = end;
}

int CommandFieldAccessible::selectionCount() const
{
    const auto [start, end] = field()->commandSelection();
    return start == end ? 0 : 1;
}

void CommandFieldAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void CommandFieldAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0) {
        // Removes the selection by putting the cursor back where it already is, leaving the caret
        // in place.
        field()->setCommandCursorPosition(field()->commandCursorPosition());
    }
}

void CommandFieldAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0) {
        // addSelection comes here too, so adding a selection replaces the one already there; other
        // indexes are ignored.
        field()->setCommandSelection(startOffset, endOffset);
    }
}

int CommandFieldAccessible::cursorPosition() const
{
    return field()->commandCursorPosition();
}

void CommandFieldAccessible::setCursorPosition(int position)
{
    field()->setCommandCursorPosition(position);
}

QString CommandFieldAccessible::text(int startOffset, int endOffset) const
{
    const QString& command = field()->command();
    const int length = static_cast<int>(command.size());
    const int start = std::clamp(startOffset, 0, length);
    // Offsets are clamped into the command, and a negative end means the end of the command.
    // Example with "echo" (4 characters): text(2, -1) gives start 2 and end 4, so "ho". text(3, 1)
    // raises end to start 3 and gives "".
    const int end = endOffset < 0 ? length : std::clamp(endOffset, start, length);
    return command.mid(start, end - start);
}

int CommandFieldAccessible::characterCount() const
{
    return static_cast<int>(field()->command().size());
}

QRect CommandFieldAccessible::characterRect(int offset) const
{
    const QRect local = field()->commandCharacterRect(offset);
    // The field gives the rectangle in its own coordinates. Only the top-left corner is mapped to
    // the screen, and the size is kept.
    return QRect(field()->mapToGlobal(local.topLeft()), local.size());
}

int CommandFieldAccessible::offsetAtPoint(const QPoint& point) const
{
    return field()->commandPositionAt(field()->mapFromGlobal(point));
}

void CommandFieldAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // Only the end index is used: the cursor moves there and is scrolled into view, which also
    // moves the caret.
    Q_UNUSED(startIndex);
    field()->setCommandCursorPosition(endIndex);
    field()->ensureCursorVisible();
}

QString CommandFieldAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = offset;
    // No text attributes are kept: the run is just the given offset, and the attribute string is
    // empty.
    return QString();
}

void CommandFieldAccessible::deleteText(int startOffset, int endOffset)
{
    field()->editFromOutside(startOffset, endOffset, QString());
}

void CommandFieldAccessible::insertText(int offset, const QString& text)
{
    field()->editFromOutside(offset, offset, text);
}

void CommandFieldAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    field()->editFromOutside(startOffset, endOffset, text);
}

} // namespace varnulo
