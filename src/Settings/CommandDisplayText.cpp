#include "Settings/CommandDisplayText.h"

#include <algorithm>

namespace varnulo {

namespace {

// The characters a QTextDocument turns into a block end when text is inserted.
bool endsBlock(QChar character)
{
    return character == u'\n' || character == u'\r' || character == QChar::ParagraphSeparator
        || character == QChar(0xFDD0) || character == QChar(0xFDD1);
}

} // namespace

CommandDisplayText::CommandDisplayText(const QString& command)
    : m_command(command)
{
    m_shown.reserve(command.size() + command.size() / blockLength + 1);
    int run = 0;
    for (qsizetype index = 0; index < command.size();) {
        const QChar character = command.at(index);
        if (endsBlock(character)) {
            const bool crlf = character == u'\r' && index + 1 < command.size() && command.at(index + 1) == u'\n';
            const qsizetype length = crlf ? 2 : 1;
            m_blockEnds.append({static_cast<int>(m_shown.size()), command.mid(index, length)});
            m_shown.append(QChar::ParagraphSeparator);
            index += length;
            run = 0;
            continue;
        }
        // Never between the two halves of a surrogate pair.
        if (run >= blockLength && !character.isLowSurrogate()) {
            m_blockEnds.append({static_cast<int>(m_shown.size()), QString()});
            m_shown.append(QChar::ParagraphSeparator);
            run = 0;
        }
        m_shown.append(character);
        ++run;
        ++index;
    }
}

bool CommandDisplayText::hasSoftBreaks() const
{
    return softBreakCount() > 0;
}

int CommandDisplayText::softBreakCount() const
{
    return static_cast<int>(
        std::count_if(m_blockEnds.begin(), m_blockEnds.end(), [](const BlockEnd& end) { return end.commandText.isEmpty(); }));
}

bool CommandDisplayText::isSoftBreakAt(int shownPosition) const
{
    const auto found = std::lower_bound(m_blockEnds.begin(), m_blockEnds.end(), shownPosition,
                                        [](const BlockEnd& end, int position) { return end.shownPosition < position; });
    return found != m_blockEnds.end() && found->shownPosition == shownPosition && found->commandText.isEmpty();
}

int CommandDisplayText::commandPosition(int shownPosition) const
{
    int position = shownPosition;
    for (const BlockEnd& end : m_blockEnds) {
        if (end.shownPosition >= shownPosition) {
            break;
        }
        position += static_cast<int>(end.commandText.size()) - 1;
    }
    return position;
}

std::pair<int, int> CommandDisplayText::adoptShown(const QString& shown)
{
    // What changed is what lies between the common beginning and the common end. Where equal
    // characters make that ambiguous, either reading gives the same command for the same shown text.
    const qsizetype common = std::min(m_shown.size(), shown.size());
    qsizetype prefix = 0;
    while (prefix < common && m_shown.at(prefix) == shown.at(prefix)) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < common - prefix && m_shown.at(m_shown.size() - 1 - suffix) == shown.at(shown.size() - 1 - suffix)) {
        ++suffix;
    }
    const int oldStart = static_cast<int>(prefix);
    const int oldEnd = static_cast<int>(m_shown.size() - suffix);
    const QString inserted = shown.mid(prefix, shown.size() - suffix - prefix);

    const int commandStart = commandPosition(oldStart);
    const int commandEnd = commandPosition(oldEnd);
    QString insertedCommand = inserted;
    insertedCommand.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    m_command.replace(commandStart, commandEnd - commandStart, insertedCommand);

    const int shift = static_cast<int>(inserted.size()) - (oldEnd - oldStart);
    QList<BlockEnd> ends;
    ends.reserve(m_blockEnds.size());
    for (const BlockEnd& end : m_blockEnds) {
        if (end.shownPosition < oldStart) {
            ends.append(end);
        }
    }
    for (qsizetype index = 0; index < inserted.size(); ++index) {
        if (inserted.at(index) == QChar::ParagraphSeparator) {
            ends.append({oldStart + static_cast<int>(index), QStringLiteral("\n")});
        }
    }
    for (const BlockEnd& end : m_blockEnds) {
        if (end.shownPosition >= oldEnd) {
            ends.append({end.shownPosition + shift, end.commandText});
        }
    }
    m_blockEnds = std::move(ends);
    m_shown = shown;
    return {oldStart, oldStart + static_cast<int>(inserted.size())};
}

QString CommandDisplayText::commandText(int shownStart, int shownEnd) const
{
    const int start = commandPosition(std::clamp(shownStart, 0, static_cast<int>(m_shown.size())));
    const int end = commandPosition(std::clamp(shownEnd, 0, static_cast<int>(m_shown.size())));
    return m_command.mid(start, std::max(0, end - start));
}

int CommandDisplayText::blockStartBefore(int shownPosition) const
{
    int start = 0;
    for (const BlockEnd& end : m_blockEnds) {
        if (end.shownPosition >= shownPosition) {
            break;
        }
        start = end.shownPosition + 1;
    }
    return start;
}

int CommandDisplayText::blockEndFrom(int shownPosition) const
{
    for (const BlockEnd& end : m_blockEnds) {
        if (end.shownPosition >= shownPosition) {
            return end.shownPosition;
        }
    }
    return static_cast<int>(m_shown.size());
}

QList<int> CommandDisplayText::softBreaksNeeded(int shownStart, int shownEnd) const
{
    QList<int> cuts;
    const int last = blockEndFrom(shownEnd);
    for (int start = blockStartBefore(shownStart); start <= last;) {
        const int end = blockEndFrom(start);
        for (int cut = start + blockLength; cut < end; cut += blockLength) {
            if (m_shown.at(cut).isLowSurrogate()) {
                --cut;
            }
            cuts.append(cut);
        }
        start = end + 1;
    }
    return cuts;
}

void CommandDisplayText::insertSoftBreaks(const QList<int>& ascendingPositions)
{
    for (qsizetype index = ascendingPositions.size() - 1; index >= 0; --index) {
        m_shown.insert(ascendingPositions.at(index), QChar::ParagraphSeparator);
    }
    QList<BlockEnd> ends;
    ends.reserve(m_blockEnds.size() + ascendingPositions.size());
    qsizetype cut = 0;
    for (const BlockEnd& end : m_blockEnds) {
        while (cut < ascendingPositions.size() && ascendingPositions.at(cut) <= end.shownPosition) {
            ends.append({ascendingPositions.at(cut) + static_cast<int>(cut), QString()});
            ++cut;
        }
        ends.append({end.shownPosition + static_cast<int>(cut), end.commandText});
    }
    for (; cut < ascendingPositions.size(); ++cut) {
        ends.append({ascendingPositions.at(cut) + static_cast<int>(cut), QString()});
    }
    m_blockEnds = std::move(ends);
}

} // namespace varnulo
