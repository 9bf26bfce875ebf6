#pragma once

#include "Settings/CommandDisplayText.h"
#include "Settings/CommandUndoStack.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>

#include <memory>
#include <optional>
#include <utility>

class QMenu;
class QTextBlock;
class QTextLayout;

namespace varnulo {
class DirectionMarkHighlighter;
}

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
// back as a command edit of what differs, its new block ends as "\n"; a removal is read with what
// follows it in the same turn of the event loop (an assistive tool's replacement is a removal and
// an insertion).
//
// The document holds the command's own characters (its line ends as block ends, see
// CommandDisplayText); what the field hands out (copies, drags, the text assistive tools read and
// set, undo) is the command itself. Direction controls (U+202E and the rest) stay in the text and
// take no effect where the field paints: each is drawn as a mark with its name over the room the
// layout gives it, every line reads from left to right, and a block that holds controls is painted
// from a copy of its text in which they are inert, laid out in the same lines; a click there finds
// the character drawn under the pointer. While the command holds any control, a caption under the
// field says so.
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
    // Takes a change of the owner's state (the action's type), with the whole command replaced by
    // `command` as part of it, as one step the user can undo: Ctrl+Z gives back the command and
    // `before` together (ownerStepReplayed), Ctrl+Shift+Z `command` and `after`. Emits nothing:
    // whoever made the change stores it.
    void recordOwnerStep(const QString& command, int before, int after);
    // The caption that says the command holds direction controls; hidden while it holds none. The
    // field's creator lays it out.
    QLabel* hint() const { return m_hint; }

signals:
    // The user changed the command; carries the whole new command.
    void commandEdited(const QString& command);
    // Undo or redo took a step back or made it again that changed the owner's state with the
    // command: both are to be stored together.
    void ownerStepReplayed(const QString& command, int ownerState);

public:
    // What assistive tools read and set (see CommandFieldAccessible), in command positions.
    int commandCursorPosition() const;
    void setCommandCursorPosition(int position);
    std::pair<int, int> commandSelection() const { return selectedRange(); }
    void setCommandSelection(int start, int end);
    // Replaces a range of the command, as one step to undo; refused while the field is read only.
    bool editFromOutside(int start, int end, const QString& text);
    // Where a command position is drawn, in the field's coordinates; and the position under a point.
    QRect commandCharacterRect(int position) const;
    int commandPositionAt(const QPoint& point) const;
    // What the field paints a block from: its text laid out in the lines of the block's own layout,
    // with its direction controls inert; none when the block holds nothing to mark (it is painted
    // from its own layout then).
    std::unique_ptr<QTextLayout> paintedLayout(const QTextBlock& block) const;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool editByKey(QKeyEvent* event);
    // Up, Down, Page Up and Page Down, with Shift or without, kept to the column as painted.
    void moveVertically(QKeyEvent* event, bool selecting);
    // Where the field paints the cursor at this document position, across its line.
    qreal paintedX(int documentPosition) const;
    // The selection in command positions, start before end.
    std::pair<int, int> selectedRange() const;
    void replaceSelection(const QString& text, bool typing);
    void copySelection();
    void cutSelection();
    void edit(QList<CommandEdit> edits, bool typing);
    void replay(const QList<CommandUndoStack::Change>& changes);
    void undoStep();
    void redoStep();
    void showChange(const CommandDisplayText::ShownChange& change);
    // Assistive tools hear of changes of the command, in its own positions and characters, never of
    // the document's (see silenceDocumentChanges).
    void silenceDocumentChanges();
    void announceChange(int start, const QString& removed, const QString& inserted);
    void announceReplacement(const QString& before, const QString& after);
    void placeCursor(int commandPosition);
    void adoptDocumentChange();
    void takeOutsideChange();
    void takeOutsideChangeFirst();
    void takeOverMenu(QMenu* menu);
    void showControlsCaption();
    int markWidth() const;
    // The command character a mark is drawn over at this document position, if any.
    std::optional<QChar> markedCharacterAt(int documentPosition) const;
    // The document position painted under a point of the viewport.
    int paintedPositionAt(const QPointF& point) const;
    // A point of the viewport moved to where the block's own layout has the position painted there.
    QPointF layoutPoint(const QPointF& point) const;
    // A press, move or release moved to where the real layout has the character under the pointer.
    std::unique_ptr<QMouseEvent> movedToLayout(const QMouseEvent& event) const;
    void paintInertBlock(QPainter& painter, const QTextBlock& block, const QTextLayout& inert, const QPointF& origin,
                         const QRect& clip);

    QPointer<QLabel> m_hint;
    DirectionMarkHighlighter* m_marks = nullptr;
    CommandDisplayText m_text;
    CommandUndoStack m_undo;
    bool m_applying = false;
    int m_changedFrom = -1;
    // The document holds a removal made from outside, to be taken with what follows it.
    bool m_outsideChangePending = false;
    quint64 m_revision = 0;
    // The selection last handed out as data (a copy or a drag's), so that a drop of it is a move.
    mutable QPointer<QMimeData> m_selectionData;
    mutable std::pair<int, int> m_selectionRange;
    mutable quint64 m_selectionRevision = 0;
    // Where the last move up or down ended, and the column it keeps to while moves go on from there.
    struct VerticalMove {
        int position = 0;
        quint64 revision = 0;
        qreal x = 0;
    };
    std::optional<VerticalMove> m_verticalMove;
    // A place (cursor and anchor) set in command positions, which the document may not be able to
    // show (inside "\r\n", at a cut of a long line); it holds until the cursor moves another way.
    struct ExactPlace {
        int anchor = 0;
        int position = 0;
    };
    std::optional<ExactPlace> m_exactPlace;
    bool m_settingExactPlace = false;
};

} // namespace varnulo
