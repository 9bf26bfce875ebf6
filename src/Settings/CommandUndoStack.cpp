/*
 * Keeps two lists of steps, undo and redo, and a running character total over both; record,
 * recordWithOwner, undo and redo keep that total in step with the lists. Recording a new step
 * clears redo first and takes its characters off the total. undo moves the last step to redo and
 * returns its changes reversed and inverted, and redo moves it back and returns them as they were.
 * A step with an owner state also sets replayedOwnerState, which every undo and redo resets first.
 */
#include "Settings/CommandUndoStack.h"

namespace varnulo {

qsizetype CommandUndoStack::charactersOf(const QList<Change>& changes)
{
    qsizetype characters = 0;
    for (const Change& change : changes) {
        // A change counts both its removed and its inserted text, so replacing 3 characters with 5
        // counts 8.
        characters += change.removed.size() + change.inserted.size();
    }
    return characters;
}

void CommandUndoStack::record(const QList<Change>& changes, bool typing)
{
    if (changes.isEmpty()) {
        return;
    }
    for (const Step& step : m_redo) {
        m_characters -= step.characters;
    }
    m_redo.clear();
    const qsizetype characters = charactersOf(changes);
    // Typing joins the last step only if both are typing, the new change is one pure insertion,
    // and the last step holds exactly one change.
    if (typing && m_typing && changes.size() == 1 && changes.first().removed.isEmpty() && !m_undo.isEmpty()
        && m_undo.last().changes.size() == 1) {
        Change& last = m_undo.last().changes.first();
        // Joins only where the last insertion ended. Example: "ab" inserted at 10 ends at 12, so
        // typing at 12 is appended, while typing at 11 starts a new step.
        if (last.start + last.inserted.size() == changes.first().start) {
            last.inserted += changes.first().inserted;
            m_undo.last().characters += characters;
            m_characters += characters;
            dropOldest();
            return;
        }
    }
    append({changes, characters, std::nullopt});
    m_typing = typing;
}

void CommandUndoStack::recordWithOwner(const QList<Change>& changes, OwnerState owner)
{
    for (const Step& step : m_redo) {
        m_characters -= step.characters;
    }
    m_redo.clear();
    append({changes, charactersOf(changes), owner});
    // An owner step ends any run of typing, so the next keystroke starts a step of its own.
    m_typing = false;
}

void CommandUndoStack::append(Step step)
{
    m_characters += step.characters;
    m_undo.append(std::move(step));
    dropOldest();
}

void CommandUndoStack::dropOldest()
{
    // The oldest steps are dropped first. At least one step is kept, even if it alone is over
    // maximumCharacters.
    while (m_undo.size() > 1 && (m_undo.size() > maximumSteps || m_characters > maximumCharacters)) {
        m_characters -= m_undo.first().characters;
        m_undo.removeFirst();
    }
}

QList<CommandUndoStack::Change> CommandUndoStack::undo()
{
    m_typing = false;
    m_replayedOwnerState.reset();
    if (m_undo.isEmpty()) {
        return {};
    }
    Step step = m_undo.takeLast();
    if (step.owner) {
        m_replayedOwnerState = step.owner->before;
    }
    QList<Change> reverse;
    reverse.reserve(step.changes.size());
    // Changes are taken back last first, each with removed and inserted swapped, so the text at
    // each start returns to what it was.
    for (auto change = step.changes.crbegin(); change != step.changes.crend(); ++change) {
        reverse.append({change->start, change->inserted, change->removed});
    }
    // The step moves to redo together with its characters, so the total is unchanged until a new
    // record clears redo.
    m_redo.append(std::move(step));
    return reverse;
}

QList<CommandUndoStack::Change> CommandUndoStack::redo()
{
    m_typing = false;
    m_replayedOwnerState.reset();
    if (m_redo.isEmpty()) {
        return {};
    }
    Step step = m_redo.takeLast();
    if (step.owner) {
        m_replayedOwnerState = step.owner->after;
    }
    QList<Change> changes = step.changes;
    m_undo.append(std::move(step));
    return changes;
}

void CommandUndoStack::clear()
{
    m_undo.clear();
    m_redo.clear();
    m_characters = 0;
    m_typing = false;
    m_replayedOwnerState.reset();
}

} // namespace varnulo
