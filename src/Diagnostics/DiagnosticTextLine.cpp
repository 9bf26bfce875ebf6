#include "Diagnostics/DiagnosticTextLine.h"

#include "Diagnostics/DiagnosticJsonCoding.h"
#include "Support/IsolatedText.h"

#include <QStringList>

namespace varnulo {

namespace {

QString timeText(const QDateTime& timestamp, DiagnosticTextLine::TimeStyle style)
{
    const QDateTime utc = timestamp.toUTC();
    if (style == DiagnosticTextLine::TimeStyle::displayed) {
        return utc.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
    }
    const QDate date = utc.date();
    const QTime time = utc.time();
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", date.year(), date.month(), date.day(),
                             time.hour(), time.minute(), time.second(), time.msec());
}

// Line breaks and other control characters in logged text (an action's output, say) would
// otherwise forge what reads as a separate entry.
QString escaped(const QString& text)
{
    QString result;
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == u'\n') {
            result += QStringLiteral("\\n");
        } else if (code == u'\r') {
            result += QStringLiteral("\\r");
        } else if (code == u'\t') {
            result += QStringLiteral("\\t");
        } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029) {
            result += QString::asprintf("\\u%04X", static_cast<unsigned>(code));
        } else {
            result += c;
        }
    }
    return result;
}

} // namespace

QString DiagnosticTextLine::format(const DiagnosticEntry& entry, TimeStyle style)
{
    QString line = timeText(entry.timestamp, style) + QStringLiteral(" [") + rawValue(entry.level).toUpper()
                   + QStringLiteral("] [") + rawValue(entry.category) + QStringLiteral("] ") + escaped(entry.message);
    if (!entry.context.isEmpty()) {
        QStringList pairs;
        for (const QString& key : diagnosticjson::sortedKeys(entry.context)) {
            pairs.append(escaped(key) + QLatin1Char('=') + escaped(entry.context.value(key)));
        }
        line += QStringLiteral(" {") + pairs.join(QLatin1Char(' ')) + QLatin1Char('}');
    }
    // On screen a logged name or command with direction controls would read reversed, and could
    // turn the line's own words around: the window shows the controls as marks. The exported text
    // keeps them as they were logged.
    if (style == TimeStyle::displayed) {
        return IsolatedText::withVisibleControls(line);
    }
    return line;
}

} // namespace varnulo
