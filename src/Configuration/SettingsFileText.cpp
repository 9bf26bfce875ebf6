/*
 * Edits INI text line by line. The bytes are split into lines with their endings, matching keys in
 * the general section get new values in place, keys never seen get new lines, and everything is
 * joined back, so untouched lines keep their exact bytes.
 */
#include "Configuration/SettingsFileText.h"

#include <QSet>

namespace varnulo {
namespace {

struct Line {
    QByteArray text;   // without its end
    QByteArray ending; // "\n", "\r\n" or nothing for a last line without one
};

QList<Line> splitLines(const QByteArray& text)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype end = text.indexOf('\n', start);
        if (end < 0) {
            lines.append(Line{text.mid(start), QByteArray()});
            break;
        }
        // A '\r' just before the '\n' is part of the ending, so "a=1\r\n" becomes text "a=1" and
        // ending "\r\n". An empty line cannot borrow the previous line's character.
        const bool carriage = end > start && text.at(end - 1) == '\r';
        lines.append(Line{text.mid(start, end - start - (carriage ? 1 : 0)), carriage ? "\r\n" : "\n"});
        start = end + 1;
    }
    return lines;
}

bool isHeader(const QByteArray& trimmed) { return trimmed.startsWith('['); }

bool isGeneralHeader(const QByteArray& trimmed)
{
    const qsizetype close = trimmed.indexOf(']');
    // Only the text between '[' and the first ']' is compared, trimmed and lower-cased, so "[
    // GENERAL ]" counts and a header without ']' does not.
    return close > 0 && trimmed.mid(1, close - 1).trimmed().toLower() == "general";
}

bool isComment(const QByteArray& trimmed) { return trimmed.startsWith(';') || trimmed.startsWith('#'); }

// The key a line sets, none for anything else.
QByteArray keyOf(const QByteArray& trimmed)
{
    const qsizetype equals = trimmed.indexOf('=');
    // A line that starts with '=' sets no key.
    if (trimmed.isEmpty() || isComment(trimmed) || isHeader(trimmed) || equals <= 0) {
        return QByteArray();
    }
    return trimmed.left(equals).trimmed();
}

} // namespace

QByteArray SettingsFileText::withValues(const QByteArray& text, const QList<std::pair<QString, QString>>& values)
{
    QList<Line> lines = splitLines(text);
    // Where a new key goes: after the general section's last key, or under its header.
    qsizetype insertAt = -1;
    bool general = true;
    bool sawGeneralHeader = false;
    QSet<QByteArray> set;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QByteArray trimmed = lines[index].text.trimmed();
        if (isHeader(trimmed)) {
            // Each later header switches the section. Only the first general header sets the
            // insertion point, which then holds if its section has no keys.
            general = isGeneralHeader(trimmed);
            if (general && !sawGeneralHeader) {
                sawGeneralHeader = true;
                insertAt = index;
            }
            continue;
        }
        const QByteArray key = keyOf(trimmed);
        if (!general || key.isEmpty()) {
            continue;
        }
        // Each general key moves the insertion point, so added keys follow the last one seen.
        insertAt = index;
        for (const auto& [name, value] : values) {
            if (key != name.toUtf8()) {
                continue;
            }
            Line& line = lines[index];
            // Spaces or tabs after '=' are kept and everything after them is replaced: "size = 3"
            // with value 5 becomes "size = 5", dropping any trailing comment.
            qsizetype valueStart = line.text.indexOf('=') + 1;
            while (valueStart < line.text.size() && (line.text.at(valueStart) == ' ' || line.text.at(valueStart) == '\t')) {
                ++valueStart;
            }
            line.text = line.text.left(valueStart) + value.toUtf8();
            // Duplicate lines for a key are all rewritten, and recording the key stops it being
            // appended too.
            set.insert(key);
        }
    }

    QList<Line> added;
    // Added lines copy the first line's ending, so a CRLF file stays CRLF. Empty text, or a single
    // line with no ending, gets "\n".
    const QByteArray ending = lines.isEmpty() || lines.front().ending.isEmpty() ? QByteArray("\n") : lines.front().ending;
    for (const auto& [name, value] : values) {
        if (!set.contains(name.toUtf8())) {
            added.append(Line{name.toUtf8() + '=' + value.toUtf8(), ending});
        }
    }
    if (!added.isEmpty()) {
        if (insertAt < 0) {
            // No general section: one is started at the top, before anything else.
            added.prepend(Line{"[General]", ending});
            if (!lines.isEmpty()) {
                // A blank line separates the new section from the existing text.
                added.append(Line{QByteArray(), ending});
            }
            lines = added + lines;
        } else {
            if (lines[insertAt].ending.isEmpty()) {
                lines[insertAt].ending = ending; // the last line had no end
            }
            for (qsizetype offset = 0; offset < added.size(); ++offset) {
                // Inserted one after another right after the insertion point, keeping the order of
                // `values`.
                lines.insert(insertAt + 1 + offset, added[offset]);
            }
        }
    }

    QByteArray result;
    for (const Line& line : std::as_const(lines)) {
        result += line.text + line.ending;
    }
    return result;
}

} // namespace varnulo
