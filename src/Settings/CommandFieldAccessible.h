#pragma once

#include <QAccessibleWidget>

namespace varnulo {

class CommandField;

// What assistive tools read and set in the command field: the command itself, in its own positions
// ("\r\n" is two characters, a cut of a long line none), never the document that shows it. Setting
// text is one edit of the command, undone in one step, and is offered only while the field can be
// edited: Qt's accessibility bridge answers every set as done, so a field that would refuse one
// does not offer it, and says it is read only.
class CommandFieldAccessible final : public QAccessibleWidget,
                                     public QAccessibleTextInterface,
                                     public QAccessibleEditableTextInterface {
public:
    explicit CommandFieldAccessible(CommandField* field);

    // Makes every command field answer through this interface; once per process.
    static void install();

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

private:
    CommandField* field() const;
    bool isEditable() const;
};

} // namespace varnulo
