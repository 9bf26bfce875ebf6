#pragma once

#include <QList>
#include <QString>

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

    // One step the user took, its changes in the order they were made. Typing that goes on where
    // the last typed text ended joins that step, as long as nothing else happened in between.
    void record(const QList<Change>& changes, bool typing);
    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    // The changes that take the last step back, in the order to make them; the step can be redone.
    QList<Change> undo();
    // The changes that make the last undone step again, in the order to make them.
    QList<Change> redo();
    void clear();

private:
    struct Step {
        QList<Change> changes;
        qsizetype characters = 0;
    };

    static qsizetype charactersOf(const QList<Change>& changes);
    void dropOldest();

    QList<Step> m_undo;
    QList<Step> m_redo;
    qsizetype m_characters = 0;
    bool m_typing = false;
};

} // namespace varnulo
