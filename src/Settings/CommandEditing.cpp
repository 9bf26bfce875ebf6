/*
 * Works out, from the command text alone, what each deleting key removes, as a CommandEdit whose
 * start is never after its end. Line ends follow CommandDisplayText's rules, so "\r\n" goes as
 * one. Characters and words come from a QTextLayout built over only a window of the line around
 * the cursor, and the window grows until the boundary it finds lies clear of its edge.
 */
#include "Settings/CommandEditing.h"

#include "Settings/CommandDisplayText.h"

#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace varnulo {

namespace {

// Characters on the far side of a boundary that can still decide it.
constexpr int context = 32;

int size(const QString& text)
{
    return static_cast<int>(text.size());
}

bool isLineEndCharacter(const QString& text, int index)
{
    return CommandDisplayText::lineEndLength(text, index) > 0;
}

// The start of `position`'s line, looking no further back than `floor`, and whether that is the
// line's real start.
std::pair<int, bool> lineStartFrom(const QString& command, int position, int floor)
{
    // Each place is tested by the character before it, so a line end found gives the place just
    // after it: in "ab\ncd", from 5 with floor 0, the scan stops at 3.
    for (int index = position; index > floor; --index) {
        if (isLineEndCharacter(command, index - 1)) {
            return {index, true};
        }
    }
    // Reaching the floor, that is the line's real start only at the command's start or just after
    // a line end.
    return {floor, floor == 0 || isLineEndCharacter(command, floor - 1)};
}

std::pair<int, bool> lineEndFrom(const QString& command, int position, int ceiling)
{
    for (int index = position; index < ceiling; ++index) {
        if (isLineEndCharacter(command, index)) {
            return {index, true};
        }
    }
    // Reaching the ceiling, that is the line's real end only at the command's end or at a line
    // end.
    return {ceiling, ceiling == size(command) || isLineEndCharacter(command, ceiling)};
}

// The next or previous cursor position inside the line, laid out over a window of the line around
// `position` that grows until the boundary found lies well inside it, so a long line costs only
// what the boundary needs.
int boundary(const QString& command, int position, bool forward, QTextLayout::CursorMode mode)
{
    // Ahead of the cursor the window grows from 256 to 1024, 4096 and on. Behind it the window
    // holds only `context` characters, which can still move the boundary.
    for (int span = 256;; span *= 4) {
        const auto [start, atLineStart] = lineStartFrom(command, position, std::max(0, position - (forward ? context : span)));
        const auto [end, atLineEnd] = lineEndFrom(command, position, std::min(size(command), position + (forward ? span : context)));
        const QTextLayout layout(command.mid(start, end - start));
        const int found = start
            + (forward ? layout.nextCursorPosition(position - start, mode) : layout.previousCursorPosition(position - start, mode));
        // The boundary is taken if the window reached the line's real end in the direction of
        // travel, or if it lies more than `context` characters inside the window's far edge, where
        // later characters cannot move it. Otherwise the window widens.
        if (forward ? atLineEnd || found < end - context : atLineStart || found > start + context) {
            return found;
        }
    }
}

CommandEdit removal(int start, int end)
{
    // The ends are put in order, so callers may pass them either way round. deleteToLineEnd relies
    // on this when its anchor lies past the line end.
    return {std::min(start, end), std::max(start, end), QString()};
}

} // namespace

CommandEdit CommandEditing::deleteBefore(const QString& command, int position)
{
    // At the command's start the edit is empty, and edit() skips it.
    if (position <= 0) {
        return removal(position, position);
    }
    // A line end just before the cursor goes whole, so "\r\n" removes 2 characters.
    if (const int lineEnd = CommandDisplayText::lineEndLengthBefore(command, position)) {
        return removal(position - lineEnd, position);
    }
    // Both halves go only when they form a pair; a lone surrogate is removed alone.
    const bool pair = position >= 2 && command.at(position - 1).isLowSurrogate() && command.at(position - 2).isHighSurrogate();
    return removal(position - (pair ? 2 : 1), position);
}

CommandEdit CommandEditing::deleteAfter(const QString& command, int position)
{
    if (position >= size(command)) {
        return removal(position, position);
    }
    if (const int lineEnd = CommandDisplayText::lineEndLength(command, position)) {
        return removal(position, position + lineEnd);
    }
    // A whole grapheme goes. The max removes at least one character even when the layout gives no
    // later place.
    return removal(position, std::max(position + 1, boundary(command, position, true, QTextLayout::SkipCharacters)));
}

CommandEdit CommandEditing::deleteWordBefore(const QString& command, int position)
{
    if (position <= 0) {
        return removal(position, position);
    }
    if (const int lineEnd = CommandDisplayText::lineEndLengthBefore(command, position)) {
        return removal(position - lineEnd, position);
    }
    // Back to the previous word boundary the layout finds.
    return removal(boundary(command, position, false, QTextLayout::SkipWords), position);
}

CommandEdit CommandEditing::deleteWordAfter(const QString& command, int position)
{
    if (position >= size(command)) {
        return removal(position, position);
    }
    if (const int lineEnd = CommandDisplayText::lineEndLength(command, position)) {
        return removal(position, position + lineEnd);
    }
    return removal(position, boundary(command, position, true, QTextLayout::SkipWords));
}

CommandEdit CommandEditing::deleteToLineEnd(const QString& command, int anchor, int position)
{
    // Removal runs up to the line end but keeps the line end itself. With anchor 10 and the line
    // ending at 4, it removes 4 to 10.
    return removal(anchor, lineEndFrom(command, position, size(command)).first);
}

} // namespace varnulo
