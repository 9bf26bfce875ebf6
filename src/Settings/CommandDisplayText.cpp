#include "Settings/CommandDisplayText.h"

#include <algorithm>
#include <array>

namespace varnulo {

namespace {

// The line ends of a command, which the document holds as block ends.
bool endsBlock(QChar character)
{
    return character == u'\n' || character == u'\r' || character == QChar::ParagraphSeparator;
}

int size(const QString& text)
{
    return static_cast<int>(text.size());
}

} // namespace

bool CommandDisplayText::needsStandIn(QChar commandCharacter)
{
    // A document keeps frames with these two and makes any it is given a block end.
    return commandCharacter == QChar(0xFDD0) || commandCharacter == QChar(0xFDD1);
}

CommandDisplayText::CommandDisplayText(const QString& command)
    : m_command(command)
{
    Shown shown = show(command, false);
    m_shown = std::move(shown.text);
    m_blockEnds = std::move(shown.ends);
}

int CommandDisplayText::lineEndLength(const QString& text, qsizetype index)
{
    if (index < 0 || index >= text.size() || !endsBlock(text.at(index))) {
        return 0;
    }
    return text.at(index) == u'\r' && index + 1 < text.size() && text.at(index + 1) == u'\n' ? 2 : 1;
}

int CommandDisplayText::lineEndLengthBefore(const QString& text, qsizetype index)
{
    if (index < 1 || index > text.size() || !endsBlock(text.at(index - 1))) {
        return 0;
    }
    // Read from the left, a "\n" right after a "\r" is always the second half of one line end.
    return index >= 2 && text.at(index - 2) == u'\r' && text.at(index - 1) == u'\n' ? 2 : 1;
}

void CommandDisplayText::appendRun(Shown& shown, QStringView run, bool evenly)
{
    const qsizetype length = run.size();
    const qsizetype pieces = (length + blockLength - 1) / blockLength;
    qsizetype start = 0;
    for (qsizetype piece = 1; length - start > blockLength; ++piece) {
        qsizetype cut = evenly ? std::max(start + 1, length * piece / pieces) : start + blockLength;
        // Never between the two halves of a surrogate pair.
        if (run.at(cut).isLowSurrogate() && run.at(cut - 1).isHighSurrogate() && ++cut == length) {
            break;
        }
        shown.text.append(run.mid(start, cut - start));
        shown.ends.append({size(shown.text), QString()});
        shown.text.append(QChar::ParagraphSeparator);
        start = cut;
    }
    shown.text.append(run.mid(start));
}

CommandDisplayText::Shown CommandDisplayText::show(const QString& command, bool evenly)
{
    Shown shown;
    shown.text.reserve(command.size() + command.size() / blockLength + 1);
    for (qsizetype index = 0; index < command.size();) {
        qsizetype runEnd = index;
        while (runEnd < command.size() && lineEndLength(command, runEnd) == 0) {
            ++runEnd;
        }
        appendRun(shown, QStringView(command).mid(index, runEnd - index), evenly);
        if (runEnd == command.size()) {
            break;
        }
        const int lineEnd = lineEndLength(command, runEnd);
        shown.ends.append({size(shown.text), command.mid(runEnd, lineEnd)});
        shown.text.append(QChar::ParagraphSeparator);
        index = runEnd + lineEnd;
    }
    // One character for one: every position stays where it was.
    for (QChar& character : shown.text) {
        if (needsStandIn(character)) {
            character = QChar(standIn);
        }
    }
    return shown;
}

bool CommandDisplayText::hasSoftBreaks() const
{
    return std::any_of(m_blockEnds.begin(), m_blockEnds.end(), [](const BlockEnd& end) { return end.commandText.isEmpty(); });
}

bool CommandDisplayText::isSoftBreakAt(int shownPosition) const
{
    const qsizetype block = blockIndexAt(shownPosition);
    return block < m_blockEnds.size() && m_blockEnds.at(block).shownPosition == shownPosition
        && m_blockEnds.at(block).commandText.isEmpty();
}

qsizetype CommandDisplayText::blockIndexAt(int shownPosition) const
{
    const auto found = std::lower_bound(m_blockEnds.begin(), m_blockEnds.end(), shownPosition,
                                        [](const BlockEnd& end, int position) { return end.shownPosition < position; });
    return found - m_blockEnds.begin();
}

int CommandDisplayText::blockStart(qsizetype block) const
{
    return block == 0 ? 0 : m_blockEnds.at(block - 1).shownPosition + 1;
}

int CommandDisplayText::blockEnd(qsizetype block) const
{
    return block < m_blockEnds.size() ? m_blockEnds.at(block).shownPosition : size(m_shown);
}

bool CommandDisplayText::endsInLineEnd(qsizetype block) const
{
    return block < m_blockEnds.size() && !m_blockEnds.at(block).commandText.isEmpty();
}

int CommandDisplayText::commandPosition(int shownPosition) const
{
    int position = shownPosition;
    for (const BlockEnd& end : m_blockEnds) {
        if (end.shownPosition >= shownPosition) {
            break;
        }
        position += size(end.commandText) - 1;
    }
    return position;
}

int CommandDisplayText::shownPosition(int commandPosition) const
{
    int offset = 0; // command position minus shown position, up to the current block end
    for (const BlockEnd& end : m_blockEnds) {
        const int endStart = end.shownPosition + offset;
        if (commandPosition <= endStart) {
            return commandPosition - offset;
        }
        if (commandPosition < endStart + size(end.commandText)) {
            return end.shownPosition + 1; // inside a "\r\n"
        }
        offset += size(end.commandText) - 1;
    }
    return std::min(commandPosition - offset, size(m_shown));
}

QString CommandDisplayText::commandText(int shownStart, int shownEnd) const
{
    const int start = commandPosition(std::clamp(shownStart, 0, size(m_shown)));
    const int end = commandPosition(std::clamp(shownEnd, 0, size(m_shown)));
    return m_command.mid(start, std::max(0, end - start));
}

CommandDisplayText::Region CommandDisplayText::regionFor(int editStart, int editEnd, const QString& text) const
{
    // The blocks the edit touches are shown anew, with the line ends next to them, so that a "\r"
    // and a "\n" that come to meet read as one line end, as they would in the whole command.
    qsizetype first = blockIndexAt(shownPosition(editStart));
    qsizetype last = blockIndexAt(shownPosition(editEnd));
    for (;;) {
        const bool lineEndBefore = first > 0 && endsInLineEnd(first - 1);
        const bool lineEndAfter = endsInLineEnd(last);
        Region region{blockStart(first) - (lineEndBefore ? 1 : 0), blockEnd(last) + (lineEndAfter ? 1 : 0), QString()};
        const int commandStart = commandPosition(region.start);
        const int commandEnd = commandPosition(region.end);
        region.replacement = m_command.mid(commandStart, editStart - commandStart) + text
            + m_command.mid(editEnd, commandEnd - editEnd);
        const QString& replacement = region.replacement;
        // A soft break next to the region keeps command text on both sides and a surrogate pair
        // whole; otherwise the block beyond it is shown anew too.
        const bool startsBare = replacement.isEmpty() || lineEndLength(replacement, 0) > 0
            || (replacement.front().isLowSurrogate() && commandStart > 0 && m_command.at(commandStart - 1).isHighSurrogate());
        if (first > 0 && !lineEndBefore && startsBare) {
            --first;
            continue;
        }
        const bool endsBare = replacement.isEmpty() || lineEndLengthBefore(replacement, replacement.size()) > 0
            || (replacement.back().isHighSurrogate() && commandEnd < m_command.size() && m_command.at(commandEnd).isLowSurrogate());
        if (last < m_blockEnds.size() && !lineEndAfter && endsBare) {
            ++last;
            continue;
        }
        return region;
    }
}

CommandDisplayText::ShownChange CommandDisplayText::apply(const CommandEdit& edit)
{
    const int editStart = std::clamp(edit.start, 0, size(m_command));
    const int editEnd = std::clamp(edit.end, editStart, size(m_command));
    const Region region = regionFor(editStart, editEnd, edit.text);
    // Cut evenly, so that typing on in a block that was just cut finds room there.
    Shown piece = show(region.replacement, true);
    const int removed = region.end - region.start;
    const int shift = size(piece.text) - removed;
    QList<BlockEnd> ends;
    ends.reserve(m_blockEnds.size() + piece.ends.size());
    for (const BlockEnd& end : m_blockEnds) {
        if (end.shownPosition >= region.start) {
            break;
        }
        ends.append(end);
    }
    for (BlockEnd& end : piece.ends) {
        ends.append({end.shownPosition + region.start, std::move(end.commandText)});
    }
    for (qsizetype index = blockIndexAt(region.end); index < m_blockEnds.size(); ++index) {
        ends.append({m_blockEnds.at(index).shownPosition + shift, m_blockEnds.at(index).commandText});
    }

    // The document needs only what differs from what it shows.
    ShownChange change = difference(QStringView(m_shown).mid(region.start, removed), piece.text);
    change.start += region.start;

    m_shown.replace(region.start, removed, piece.text);
    m_command.replace(editStart, editEnd - editStart, edit.text);
    m_blockEnds = std::move(ends);
    return change;
}

CommandDisplayText::ShownChange CommandDisplayText::difference(QStringView before, QStringView after, int changedFrom)
{
    const qsizetype common = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < common && before.at(prefix) == after.at(prefix)) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < common - prefix && before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix)) {
        ++suffix;
    }
    // The change is before[prefix, removedEnd) becoming after[prefix, insertedEnd). It moves back
    // towards `changedFrom` only over characters that end both what goes and what comes, so it
    // stays the same change; a whole text set anew changes no more than what differs.
    qsizetype removedEnd = before.size() - suffix;
    qsizetype insertedEnd = after.size() - suffix;
    while (changedFrom >= 0 && prefix > changedFrom) {
        const QChar neighbour = before.at(prefix - 1);
        if ((removedEnd > prefix && before.at(removedEnd - 1) != neighbour)
            || (insertedEnd > prefix && after.at(insertedEnd - 1) != neighbour)) {
            break;
        }
        --prefix;
        --removedEnd;
        --insertedEnd;
    }
    return {static_cast<int>(prefix), static_cast<int>(removedEnd - prefix),
            after.mid(prefix, insertedEnd - prefix).toString()};
}

CommandEdit CommandDisplayText::editForShown(const QString& shown, int changedFrom) const
{
    const ShownChange change = difference(m_shown, shown, changedFrom);
    QString inserted = change.inserted;
    inserted.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return {commandPosition(change.start), commandPosition(change.start + change.removed), inserted};
}

} // namespace varnulo
