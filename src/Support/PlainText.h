#pragma once

#include <QString>

namespace varnulo {

// Tooltips are read as rich text whenever they hold what looks like a tag: a name such as
// "<b>team" or "Tidy<!--" would be styled or hidden. The escaped paragraph shows every character
// as typed; text without "<" is never taken for markup and stays as it is.
inline QString plainToolTip(const QString& text)
{
    if (!text.contains(QLatin1Char('<'))) {
        return text;
    }
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// A menu item's text takes "&" as a mnemonic and a tab as the start of a shortcut.
inline QString plainMenuText(QString text)
{
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

// At most `limit` characters of a user's text, "…" where it is cut, never between the halves of a
// surrogate pair: a label or a menu lays out all it is given, and a name of millions of characters
// would hold the window for seconds.
inline QString shortenedText(const QString& text, qsizetype limit)
{
    if (text.size() <= limit) {
        return text;
    }
    const bool splitsPair = limit > 0 && text.at(limit - 1).isHighSurrogate();
    return text.left(limit - (splitsPair ? 1 : 0)) + QStringLiteral("…");
}

} // namespace varnulo
