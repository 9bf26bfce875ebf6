#pragma once

#include <QAccessibleWidget>

class QLineEdit;

namespace varnulo {

// What assistive tools read and set in the window's one-line fields. Qt's own interface reports a
// read-only field as editable, and its accessibility bridge answers every set as done, also one the
// field refuses. Here a line field (SettingsTextField) offers setting its text only while it can be
// edited, and then stores every set (see SettingsTextField::setByAssistiveTool); a number field
// (marked with `makeNumberField`) is set as a number, never as a text it might not read, and its
// value is the one it stores, within its bounds.
class LineFieldAccessible final : public QAccessibleWidget,
                                  public QAccessibleTextInterface,
                                  public QAccessibleEditableTextInterface,
                                  public QAccessibleValueInterface {
public:
    explicit LineFieldAccessible(QLineEdit* field);

    // Makes the window's line fields answer through this interface; once per process.
    static void install();
    // Marks a line edit as a number field between these bounds: tools set its value, not its text.
    static void makeNumberField(QLineEdit* field, double minimum, double maximum, bool decimal);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString& text) override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

    // QAccessibleValueInterface
    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    QLineEdit* field() const;
    bool isEditable() const;
    bool isNumberField() const;
    void setWholeText(const QString& text);
};

} // namespace varnulo
