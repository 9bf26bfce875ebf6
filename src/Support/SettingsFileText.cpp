#include "Support/SettingsFileText.h"

#include <QMap>

#include <algorithm>
#include <optional>
#include <utility>

namespace varnulo {
namespace {

constexpr char byteOrderMark[] = "\xEF\xBB\xBF";

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// One line as QSettings' INI reader takes it: from its first character that is no white space to
// where it stops (a line end outside quotes, an unquoted ";" after the start, or the end).
struct LogicalLine {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype equals = -1; // the first "=" outside quotes
};

bool nextLine(const QByteArray& data, qsizetype& position, LogicalLine& line)
{
    const qsizetype size = data.size();
    bool inQuotes = false;
    line.equals = -1;
    line.start = position;
    while (line.start < size && isSpace(data.at(line.start))) {
        ++line.start;
    }
    qsizetype i = line.start;
    while (i < size) {
        const char ch = data.at(i++);
        if (ch == '=') {
            if (!inQuotes && line.equals < 0) {
                line.equals = i - 1;
            }
        } else if (isLineEnd(ch)) {
            if (i == line.start + 1) {
                ++line.start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            // The next character is taken as it is; "\r\n" and "\n\r" count as one.
            if (i < size) {
                const char escaped = data.at(i++);
                if (i < size) {
                    const char following = data.at(i);
                    if ((escaped == '\n' && following == '\r') || (escaped == '\r' && following == '\n')) {
                        ++i;
                    }
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == ';') {
            if (i == line.start + 1) {
                // A comment line: skipped whole, quotes and backslashes in it mean nothing.
                while (i < size && !isLineEnd(data.at(i))) {
                    ++i;
                }
                while (i < size && isSpace(data.at(i))) {
                    ++i;
                }
                line.start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    position = i;
    line.end = i;
    return line.end > line.start;
}

// A key as QSettings reads it: "%XX" and "%UXXXX" stand for one character, a backslash for "/".
QString unescapedKey(const QByteArray& raw)
{
    QString result;
    qsizetype i = 0;
    while (i < raw.size()) {
        const char ch = raw.at(i);
        if (ch == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == raw.size() - 1) {
            qsizetype j = i + 1;
            while (j < raw.size() && raw.at(j) != '%' && raw.at(j) != '\\') {
                ++j;
            }
            // Only a byte-order mark at the key's very start is dropped.
            if (i > 0 && raw.mid(i, 3) == byteOrderMark) {
                result += QChar(char16_t(0xFEFF));
            }
            result += QString::fromUtf8(raw.mid(i, j - i));
            i = j;
            continue;
        }
        qsizetype digits = 2;
        qsizetype first = i + 1;
        if (raw.at(first) == 'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const int code = first + digits <= raw.size() ? raw.mid(first, digits).toInt(&ok, 16) : 0;
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(char16_t(code));
        i = first + digits;
    }
    return result;
}

bool isGeneralHeader(const QByteArray& data, const LogicalLine& line)
{
    const qsizetype close = data.indexOf(']', line.start);
    const qsizetype nameEnd = close < 0 || close >= line.end ? line.end : close;
    return data.mid(line.start + 1, nameEnd - line.start - 1).trimmed().toLower() == "general";
}

// Just after the line end that follows `position`; the end of the text when none does.
qsizetype afterLineEnd(const QByteArray& data, qsizetype position)
{
    while (position < data.size() && !isLineEnd(data.at(position))) {
        ++position;
    }
    if (position == data.size()) {
        return position;
    }
    if (data.at(position) == '\r' && position + 1 < data.size() && data.at(position + 1) == '\n') {
        return position + 2;
    }
    return position + 1;
}

// The file's own line end, taken from its first line.
QByteArray lineEndOf(const QByteArray& data)
{
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (data.at(i) == '\n') {
            return "\n";
        }
        if (data.at(i) == '\r') {
            return i + 1 < data.size() && data.at(i + 1) == '\n' ? "\r\n" : "\r";
        }
    }
    return "\n";
}

bool isHexDigit(char32_t ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// QSettings' escaping of a value's text. `bytes`: every character is one byte, and those above
// 0x7E are written as escapes (what "@ByteArray(" values hold).
QByteArray escaped(const QString& text, bool bytes)
{
    QByteArray result;
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t ch = text.at(i).unicode();
        if (ch == ';' || ch == ',' || ch == '=') {
            needsQuotes = true;
        }
        if (escapeNextIfDigit && isHexDigit(ch)) {
            result += "\\x" + QByteArray::number(uint(ch), 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            result += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a': result += "\\a"; break;
        case '\b': result += "\\b"; break;
        case '\f': result += "\\f"; break;
        case '\n': result += "\\n"; break;
        case '\r': result += "\\r"; break;
        case '\t': result += "\\t"; break;
        case '\v': result += "\\v"; break;
        case '"':
        case '\\':
            result += '\\';
            result += char(ch);
            break;
        default:
            if (ch <= 0x1F || (ch >= 0x7F && bytes)) {
                result += "\\x" + QByteArray::number(uint(ch), 16);
                escapeNextIfDigit = true;
            } else if (bytes) {
                result += char(ch);
            } else if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                result += text.mid(i, 2).toUtf8();
                ++i;
            } else {
                result += QString(QChar(char16_t(ch))).toUtf8();
            }
        }
    }
    if (needsQuotes || (!result.isEmpty() && (result.front() == ' ' || result.back() == ' '))) {
        result = '"' + result + '"';
    }
    return result;
}

// What a text's lines set, as QSettings reads them.
struct Layout {
    // The line QSettings takes each key of the general section from: the last one that sets it.
    QMap<QString, LogicalLine> setting;
    std::optional<LogicalLine> lastKeyLine;
    std::optional<LogicalLine> firstHeader;
};

Layout layoutOf(const QByteArray& text, qsizetype begin)
{
    Layout layout;
    bool general = true;
    // Sections are found past a byte-order mark.
    qsizetype position = begin;
    LogicalLine line;
    bool atFirstLine = true;
    while (nextLine(text, position, line)) {
        const bool first = std::exchange(atFirstLine, false);
        if (text.at(line.start) == '[') {
            general = isGeneralHeader(text, line);
            if (general && !layout.firstHeader) {
                layout.firstHeader = line;
            }
            continue;
        }
        if (!general || line.equals < 0) {
            continue;
        }
        // QSettings finds sections past a byte-order mark, but reads the keys before the first
        // one from the file's first byte: a first line's key keeps the blanks after the mark.
        const QByteArray lead = text.mid(begin, line.start - begin);
        const qsizetype keyStart = first && begin > 0 && !lead.contains('\n') && !lead.contains('\r') ? 0 : line.start;
        qsizetype keyEnd = line.equals;
        while (keyEnd > keyStart && (text.at(keyEnd - 1) == ' ' || text.at(keyEnd - 1) == '\t')) {
            --keyEnd;
        }
        layout.setting.insert(unescapedKey(text.mid(keyStart, keyEnd - keyStart)), line);
        layout.lastKeyLine = line;
    }
    return layout;
}

} // namespace

QList<SettingsFileText::Candidate> SettingsFileText::candidates(const QByteArray& text,
                                                                const QList<std::pair<QString, QByteArray>>& values)
{
    const qsizetype begin = text.startsWith(byteOrderMark) ? 3 : 0;
    const Layout layout = layoutOf(text, begin);
    QList<Edit> edits;
    QList<std::pair<QString, QByteArray>> missing;
    for (const auto& [key, value] : values) {
        const auto found = layout.setting.constFind(key);
        if (found == layout.setting.constEnd()) {
            missing.append({key, value});
            continue;
        }
        // The value without the blanks around it: they, and a comment after them, stay.
        qsizetype valueStart = found->equals + 1;
        while (valueStart < found->end && (text.at(valueStart) == ' ' || text.at(valueStart) == '\t')) {
            ++valueStart;
        }
        qsizetype valueEnd = found->end;
        while (valueEnd > valueStart && (text.at(valueEnd - 1) == ' ' || text.at(valueEnd - 1) == '\t')) {
            --valueEnd;
        }
        const QByteArray old = text.mid(valueStart, valueEnd - valueStart);
        if (old.contains('\n') || old.contains('\r')) {
            // An open quote or a backslash ran the value over the lines after it: a new value in
            // its place would take those lines away, and any other place would make them keys.
            return {};
        }
        edits.append(Edit{valueStart, valueEnd - valueStart, value});
    }
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
    if (missing.isEmpty()) {
        return {Candidate{applied(text, edits), edits}};
    }
    const auto addedWith = [&](const QByteArray& lineEnd) {
        QByteArray lines;
        for (const auto& [key, value] : std::as_const(missing)) {
            lines += key.toUtf8() + '=' + value + lineEnd;
        }
        return lines;
    };
    const QByteArray ending = lineEndOf(text.mid(begin));
    const QByteArray added = addedWith(ending);

    // Added after the line at `after`, with that line's end; a last line without an end is given
    // the file's first.
    const auto insertedAfter = [&](const LogicalLine& after) {
        const qsizetype offset = afterLineEnd(text, after.end);
        if (offset == begin || !isLineEnd(text.at(offset - 1))) {
            return Edit{offset, 0, ending + addedWith(ending)};
        }
        const QByteArray own = offset >= 2 && text.mid(offset - 2, 2) == "\r\n" ? QByteArray("\r\n") : text.mid(offset - 1, 1);
        return Edit{offset, 0, addedWith(own)};
    };
    QList<Edit> insertions;
    if (layout.lastKeyLine) {
        insertions.append(insertedAfter(*layout.lastKeyLine));
    }
    if (layout.firstHeader) {
        insertions.append(insertedAfter(*layout.firstHeader));
    }
    // At the top nothing before can take the new lines in; a byte-order mark stays first where
    // that reads back, else it stays with the first line of the user's.
    if (begin == 0) {
        insertions.append(Edit{0, 0, "[General]" + ending + added + (text.isEmpty() ? QByteArray() : ending)});
    } else {
        // QSettings reads a header straight after the mark as one, but the mark alone before it
        // as a broken line; the first line's key keeps the blanks after the mark.
        insertions.append(Edit{begin, 0, added});
        insertions.append(Edit{0, 0, "[General]" + ending + added + ending});
    }

    QList<Candidate> result;
    for (const Edit& insertion : std::as_const(insertions)) {
        QList<Edit> all = edits;
        // Insertions fall on line starts; only an empty value at the very end shares one, and comes first.
        const auto at = std::find_if(all.begin(), all.end(), [&](const Edit& edit) { return edit.offset > insertion.offset; });
        all.insert(at, insertion);
        Candidate candidate{applied(text, all), all};
        if (std::none_of(result.cbegin(), result.cend(), [&](const Candidate& c) { return c.text == candidate.text; })) {
            result.append(candidate);
        }
    }
    return result;
}

QByteArray SettingsFileText::encodedValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QByteArray) {
        return escaped(QStringLiteral("@ByteArray(") + QLatin1StringView(value.toByteArray()) + QLatin1Char(')'), true);
    }
    QString text = value.toString();
    if (text.startsWith(QLatin1Char('@'))) {
        text.prepend(QLatin1Char('@'));
    }
    return escaped(text, false);
}

QByteArray SettingsFileText::applied(const QByteArray& text, const QList<Edit>& edits)
{
    QByteArray result;
    qsizetype from = 0;
    for (const Edit& edit : edits) {
        result += text.mid(from, edit.offset - from);
        result += edit.text;
        from = edit.offset + edit.length;
    }
    result += text.mid(from);
    return result;
}

} // namespace varnulo
