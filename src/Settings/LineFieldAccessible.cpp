/*
 * Supplies the accessibility interface for one-line fields. A factory, installed once, hands it
 * out for SettingsTextField widgets and for plain QLineEdits that makeNumberField has marked. The
 * number marks are dynamic properties on the widget, so every method reads them afresh and the
 * interface holds no state of its own. A tool's text edits are built into a complete new text and
 * go through setWholeText, which only a SettingsTextField accepts. Number fields refuse text edits
 * and are set through setCurrentValue, which clamps the value and formats it with
 * SettingsNumberText.
 */
#include "Settings/LineFieldAccessible.h"

#include "Settings/SettingsNumberText.h"
#include "Settings/SettingsTextField.h"

#include <QFontMetrics>
#include <QLineEdit>

#include <algorithm>
#include <cmath>

namespace varnulo {

namespace {

// These three properties sit on the field itself; the presence of the minimum alone is what marks
// a number field.
constexpr const char* minimumProperty = "varnuloNumberMinimum";
constexpr const char* maximumProperty = "varnuloNumberMaximum";
constexpr const char* decimalProperty = "varnuloNumberDecimal";

// A SettingsTextField qualifies by its class name. A plain QLineEdit qualifies only once its
// minimum property is set. Anything else gets null, which leaves Qt's own interface in place.
QAccessibleInterface* makeLineFieldAccessible(const QString& className, QObject* object)
{
    auto* field = qobject_cast<QLineEdit*>(object);
    if (!field) {
        return nullptr;
    }
    const bool textField = className == QLatin1String(SettingsTextField::staticMetaObject.className());
    const bool numberField = className == QLatin1String("QLineEdit") && field->property(minimumProperty).isValid();
    return textField || numberField ? new LineFieldAccessible(field) : nullptr;
}

} // namespace

LineFieldAccessible::LineFieldAccessible(QLineEdit* field)
    : QAccessibleWidget(field, QAccessible::EditableText)
{
}

void LineFieldAccessible::install()
{
    // The static initializer runs once per process, so the repeated calls from makeNumberField
    // never register the factory a second time.
    static const bool installed = [] {
        QAccessible::installFactory(makeLineFieldAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

void LineFieldAccessible::makeNumberField(QLineEdit* field, double minimum, double maximum, bool decimal)
{
    field->setProperty(minimumProperty, minimum);
    field->setProperty(maximumProperty, maximum);
    field->setProperty(decimalProperty, decimal);
    install();
    // An interface asked for before (naming a widget asks for one) is Qt's own: it goes, so that
    // the next one asked for is this.
    QAccessibleInterface* current = QAccessible::queryAccessibleInterface(field);
    // An interface that is already ours is kept. Otherwise the cached one is deleted, so the next
    // query goes through the factory again.
    if (current && !dynamic_cast<LineFieldAccessible*>(current)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
    }
}

QLineEdit* LineFieldAccessible::field() const
{
    return static_cast<QLineEdit*>(widget());
}

bool LineFieldAccessible::isEditable() const
{
    // A field counts as editable only while it is both writable and enabled; state() and every set
    // path depend on this.
    return !field()->isReadOnly() && field()->isEnabled();
}

bool LineFieldAccessible::isNumberField() const
{
    return field()->property(minimumProperty).isValid();
}

void* LineFieldAccessible::interface_cast(QAccessible::InterfaceType type)
{
    switch (type) {
    case QAccessible::TextInterface:
        return static_cast<QAccessibleTextInterface*>(this);
    case QAccessible::EditableTextInterface:
        // A number field never offers text editing, even while editable, so a tool cannot type a
        // text the field might not read; reading text is still offered for every field.
        return isEditable() && !isNumberField() ? static_cast<QAccessibleEditableTextInterface*>(this) : nullptr;
    case QAccessible::ValueInterface:
        return isNumberField() ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
    default:
        return QAccessibleWidget::interface_cast(type);
    }
}

QAccessible::State LineFieldAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // This replaces Qt's own editable flag, and readOnly is always its exact inverse.
    state.editable = isEditable();
    state.readOnly = !state.editable;
    state.selectableText = true;
    return state;
}

QString LineFieldAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value) {
        return field()->text();
    }
    return QAccessibleWidget::text(type);
}

void LineFieldAccessible::setText(QAccessible::Text type, const QString& text)
{
    if (type != QAccessible::Value) {
        QAccessibleWidget::setText(type, text);
        return;
    }
    // A Value set on a number field is dropped; its value changes only through setCurrentValue.
    if (!isNumberField()) {
        setWholeText(text);
    }
}

void LineFieldAccessible::setWholeText(const QString& text)
{
    if (!isEditable()) {
        return;
    }
    // Only a SettingsTextField takes the text, through its entry for sets made by a tool; a
    // read-only or disabled field ignores the set.
    if (auto* textField = qobject_cast<SettingsTextField*>(field())) {
        textField->setByAssistiveTool(text);
    }
}

// Only selection 0 exists. With nothing selected, both offsets stay 0.
void LineFieldAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex == 0 && field()->hasSelectedText()) {
        *startOffset = field()->selectionStart();
        *endOffset = *startOffset + field()->selectionLength();
    }
}

int LineFieldAccessible::selectionCount() const
{
    return field()->hasSelectedText() ? 1 : 0;
}

void LineFieldAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void LineFieldAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0) {
        field()->deselect();
    }
}

void LineFieldAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0) {
        const int length = characterCount();
        // With text of length 5, (0, -2, 9) selects all 5 characters. With (0, 4, 2), the end is
        // raised to 4, which gives an empty selection.
        const int start = std::clamp(startOffset, 0, length);
        field()->setSelection(start, std::clamp(endOffset, start, length) - start);
    }
}

int LineFieldAccessible::cursorPosition() const
{
    return field()->cursorPosition();
}

void LineFieldAccessible::setCursorPosition(int position)
{
    field()->setCursorPosition(position);
}

QString LineFieldAccessible::text(int startOffset, int endOffset) const
{
    const QString text = field()->text();
    const int length = static_cast<int>(text.size());
    const int start = std::clamp(startOffset, 0, length);
    // A negative end means the end of the text, so for "abcdef", text(2, -1) gives "cdef".
    const int end = endOffset < 0 ? length : std::clamp(endOffset, start, length);
    return text.mid(start, end - start);
}

int LineFieldAccessible::characterCount() const
{
    return static_cast<int>(field()->text().size());
}

QRect LineFieldAccessible::characterRect(int offset) const
{
    // Without scrolling taken into account: a line field shows its text from the start.
    const QFontMetrics metrics(field()->font());
    const QRect content = field()->contentsRect().marginsRemoved(field()->textMargins());
    const QString text = field()->text();
    const int clamped = std::clamp(offset, 0, static_cast<int>(text.size()));
    // The left edge is the content's left edge plus 2, plus the width of the characters before the
    // offset. An offset at or past the end gets a width of 1.
    const int x = content.left() + 2 + metrics.horizontalAdvance(text.left(clamped));
    const int width = clamped < text.size() ? metrics.horizontalAdvance(text.at(clamped)) : 1;
    const QRect local(x, content.top(), std::max(1, width), content.height());
    // The rectangle is mapped to screen coordinates, as QAccessible expects of characterRect.
    return QRect(field()->mapToGlobal(local.topLeft()), local.size());
}

int LineFieldAccessible::offsetAtPoint(const QPoint& point) const
{
    return field()->cursorPositionAt(field()->mapFromGlobal(point));
}

void LineFieldAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    Q_UNUSED(startIndex);
    // Only the end index is used: the cursor moves there, and QLineEdit scrolls to keep its cursor
    // in view.
    field()->setCursorPosition(endIndex);
}

// No text attributes are reported; the run around the offset is empty.
QString LineFieldAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = offset;
    return QString();
}

void LineFieldAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void LineFieldAccessible::insertText(int offset, const QString& text)
{
    replaceText(offset, offset, text);
}

// deleteText and insertText both arrive here. For "hello", replaceText(1, 3, "EY") sets the whole
// text "hEYlo".
void LineFieldAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    if (isNumberField()) {
        return;
    }
    QString whole = field()->text();
    const int length = static_cast<int>(whole.size());
    const int start = std::clamp(startOffset, 0, length);
    const int end = endOffset < 0 ? length : std::clamp(endOffset, start, length);
    setWholeText(whole.replace(start, end - start, text));
}

QVariant LineFieldAccessible::currentValue() const
{
    // Text that does not read as a number gives an invalid QVariant. Whole numbers are still
    // reported as doubles.
    if (field()->property(decimalProperty).toBool()) {
        const std::optional<double> value = SettingsNumberText::readDecimal(field()->text());
        return value ? QVariant(*value) : QVariant();
    }
    const std::optional<qint64> value = SettingsNumberText::readWhole(field()->text());
    return value ? QVariant(static_cast<double>(*value)) : QVariant();
}

void LineFieldAccessible::setCurrentValue(const QVariant& value)
{
    bool number = false;
    const double wanted = value.toDouble(&number);
    // A value that is not numeric or not finite is ignored, and so is any value while the field
    // cannot be edited.
    if (!number || !std::isfinite(wanted) || !isEditable()) {
        return;
    }
    // Within the field's bounds, as the field itself would keep a typed number.
    const double bounded = std::clamp(wanted, minimumValue().toDouble(), maximumValue().toDouble());
    // The field takes a text it did not type itself as entered (see the field's owner).
    field()->setText(field()->property(decimalProperty).toBool()
                         ? SettingsNumberText::decimalText(bounded)
                         : SettingsNumberText::wholeText(static_cast<qint64>(std::llround(bounded))));
}

QVariant LineFieldAccessible::maximumValue() const
{
    return field()->property(maximumProperty);
}

QVariant LineFieldAccessible::minimumValue() const
{
    return field()->property(minimumProperty);
}

QVariant LineFieldAccessible::minimumStepSize() const
{
    // The step is 1 for every number field, decimal or whole.
    return 1.0;
}

} // namespace varnulo
