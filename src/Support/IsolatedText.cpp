/*
 * Prepares outside text for showing among the window's words: the twelve direction controls become
 * bracketed abbreviations, line breaks become one symbol, and text holding right-to-left
 * characters or controls is wrapped in an FSI/PDI isolate. markFor is the one table behind both
 * the control test and the marks.
 */
#include "Support/IsolatedText.h"

#include <QRegularExpression>

#include <algorithm>

namespace varnulo {
namespace {

const QChar firstStrongIsolate(0x2068);
const QChar popDirectionalIsolate(0x2069);

// Abbreviation for each direction control, empty for any other character; that empty result is
// what isDirectionControl tests.
QString markFor(QChar character)
{
    switch (character.unicode()) {
    case 0x061C:
        return QStringLiteral("ALM");
    case 0x200E:
        return QStringLiteral("LRM");
    case 0x200F:
        return QStringLiteral("RLM");
    case 0x202A:
        return QStringLiteral("LRE");
    case 0x202B:
        return QStringLiteral("RLE");
    case 0x202C:
        return QStringLiteral("PDF");
    case 0x202D:
        return QStringLiteral("LRO");
    case 0x202E:
        return QStringLiteral("RLO");
    case 0x2066:
        return QStringLiteral("LRI");
    case 0x2067:
        return QStringLiteral("RLI");
    case 0x2068:
        return QStringLiteral("FSI");
    case 0x2069:
        return QStringLiteral("PDI");
    default:
        return QString();
    }
}

} // namespace

bool IsolatedText::isDirectionControl(QChar character)
{
    // Asked of every character of a command at each keystroke: most are turned away by range.
    const char16_t code = character.unicode();
    // Every control lies at U+061C or within U+200E to U+2069; characters in that span that are
    // not controls, such as U+2010, still get an empty mark.
    if (code != 0x061C && (code < 0x200E || code > 0x2069)) {
        return false;
    }
    return !markFor(character).isEmpty();
}

QString IsolatedText::controlName(QChar character)
{
    return markFor(character);
}

QString IsolatedText::withVisibleControls(QString text)
{
    const auto control = std::find_if(text.cbegin(), text.cend(), isDirectionControl);
    if (control == text.cend()) {
        return text;
    }
    // Built in one pass: replacing each control in place moves the rest of the text every time,
    // and a name of a million controls would hold the window for minutes.
    QString shown;
    shown.reserve(text.size() + 8);
    // Everything before the first control is copied in one piece; from there each control grows to
    // its name in brackets, so a, U+202E, b becomes a⟨RLO⟩b.
    shown.append(QStringView(text.cbegin(), control));
    for (auto character = control; character != text.cend(); ++character) {
        const QString mark = markFor(*character);
        if (mark.isEmpty()) {
            shown.append(*character);
        } else {
            shown.append(QChar(0x27E8)).append(mark).append(QChar(0x27E9));
        }
    }
    return shown;
}

QString IsolatedText::withVisibleLineBreaks(QString text)
{
    // The CRLF pair comes first in the alternation so it turns into one ⏎ rather than two.
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\r\\n\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    return text.replace(breaks, QStringLiteral("\u23CE"));
}

bool IsolatedText::needsIsolation(const QString& text)
{
    for (qsizetype index = 0; index < text.size(); ++index) {
        char32_t character = text.at(index).unicode();
        // A surrogate pair is read as one code point so a right-to-left letter outside the basic
        // plane gets its class; a lone surrogate is classed as itself.
        if (QChar::isHighSurrogate(character) && index + 1 < text.size() && text.at(index + 1).isLowSurrogate()) {
            character = QChar::surrogateToUcs4(text.at(index), text.at(index + 1));
            ++index;
        }
        switch (QChar::direction(character)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return true;
        default:
            break;
        }
        // LRM has the left-to-right class and so passes the switch; only this control test catches
        // it.
        if (character <= 0xFFFF && isDirectionControl(QChar(char16_t(character)))) {
            return true;
        }
    }
    return false;
}

QString IsolatedText::of(const QString& text)
{
    // Left-to-right text without controls reads the same isolated or not, and stays as it is.
    if (!needsIsolation(text)) {
        return text;
    }
    // Controls inside are turned into marks first, so a PDI in the text cannot close this isolate
    // early.
    return firstStrongIsolate + withVisibleControls(text) + popDirectionalIsolate;
}

} // namespace varnulo
