#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace varnulo {

// The command field's undo history, kept in command characters rather than in the document's
// blocks: undoing a step gives back exactly the text it replaced, line ends included, and never
// turns a display cut into a line end. It keeps the newest steps, at most `maximumSteps` and, once
// more than one step is kept, at most `maximumCharacters` of removed and inserted text together.
class CommandUndoStack final {
public:
    // `removed` at `start` became `inserted`.
    struct Change {
        int start = 0;
        QString removed;
        QString inserted;
    };

    static constexpr qsizetype maximumSteps = 1000;
    static constexpr qsizetype maximumCharacters = qsizetype(16) * 1024 * 1024;

    // A state of the field's owner that a step changed together with the command (the action's
    // type): undoing the step gives `before` back, redoing it `after`.
    struct OwnerState {
        int before = 0;
        int after = 0;
    };

    // One step the user took, its changes in the order they were made. Typing that goes on where
    // the last typed text ended joins that step, as long as nothing else happened in between.
    void record(const QList<Change>& changes, bool typing);
    // A step that changed the owner's state, and the command with it (`changes` may be empty).
    void recordWithOwner(const QList<Change>& changes, OwnerState owner);
    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    // The changes that take the last step back, in the order to make them; the step can be redone.
    QList<Change> undo();
    // The changes that make the last undone step again, in the order to make them.
    QList<Change> redo();
    // The owner's state that the last undo or redo gave back or made again; none when that step
    // changed the command alone.
    std::optional<int> replayedOwnerState() const { return m_replayedOwnerState; }
    void clear();

private:
    struct Step {
        QList<Change> changes;
        qsizetype characters = 0;
        std::optional<OwnerState> owner;
    };

    void append(Step step);

    static qsizetype charactersOf(const QList<Change>& changes);
    void dropOldest();

    QList<Step> m_undo;
    QList<Step> m_redo;
    qsizetype m_characters = 0;
    bool m_typing = false;
    std::optional<int> m_replayedOwnerState;
};

} // namespace varnulo
