#pragma once

#include "Settings/CommandDisplayText.h"
#include "Settings/CommandUndoStack.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>

#include <utility>

class QMenu;

namespace varnulo {

// The multi-line command editor of a custom action. It holds the command itself, not what its
// document reads back: line ends ("\r\n", "\r", ...) stay as stored unless the user edits them, and
// a long line is shown in blocks of bounded length (see CommandDisplayText), so the editor lays out
// only what is in view. A block cut that is not in the command is marked at its end.
//
// Every edit (typing, the deleting keys, Return, paste, cut, drop, input methods, undo and redo) is
// made to the command and then shown, never read back from the document, so the stored command is
// always the same edit made to the command text. Pasted and dropped text keeps the line ends it
// carries; Return and Shift+Return add "\n". Undo and redo keep their own history of command
// changes. Whatever else changes the document (an assistive tool, a drag moved elsewhere) is read
// back as a command edit, its new block ends as "\n".
//
// The field shows the command as it is stored, so direction controls in it (U+202E and the rest)
// take effect there and may make it read as another command. While it holds any, a caption under
// it shows its beginning with the controls as marks.
class CommandField final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CommandField(QWidget* parent = nullptr);
    ~CommandField() override;

    const QString& command() const { return m_text.command(); }
    // Shows the command; the cursor stays where it was as far as the new text reaches. A command
    // other than the one shown also forgets the undo history, which holds changes of that one.
    // Emits nothing.
    void setCommand(const QString& command);
    const CommandDisplayText& displayText() const { return m_text; }
    // Puts another command in place of the whole one, as one step the user can undo (Ctrl+Z gives
    // the command back). Emits nothing: whoever replaces it stores it.
    void replaceCommand(const QString& command);
    // The caption that shows the command's direction controls; hidden while it holds none. The
    // field's creator lays it out.
    QLabel* hint() const { return m_hint; }

signals:
    // The user changed the command; carries the whole new command.
    void commandEdited(const QString& command);

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool editByKey(QKeyEvent* event);
    // The selection in command positions, start before end.
    std::pair<int, int> selectedRange() const;
    void replaceSelection(const QString& text, bool typing);
    void cutSelection();
    void edit(QList<CommandEdit> edits, bool typing);
    void replay(const QList<CommandUndoStack::Change>& changes);
    void undoStep();
    void redoStep();
    void showChange(const CommandDisplayText::ShownChange& change);
    void placeCursor(int commandPosition);
    void adoptDocumentChange();
    void takeOverMenu(QMenu* menu);
    void showControlsCaption();

    QPointer<QLabel> m_hint;
    CommandDisplayText m_text;
    CommandUndoStack m_undo;
    bool m_applying = false;
    int m_changedFrom = -1;
    quint64 m_revision = 0;
    // The selection last handed out as data (a copy or a drag's), so that a drop of it is a move.
    mutable QPointer<QMimeData> m_selectionData;
    mutable std::pair<int, int> m_selectionRange;
    mutable quint64 m_selectionRevision = 0;
};

} // namespace varnulo
