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

} // namespace varnulo
