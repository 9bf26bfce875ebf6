#include "Diagnostics/DiagnosticTextLine.h"

#include "Diagnostics/DiagnosticJsonCoding.h"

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

} // namespace

QString DiagnosticTextLine::format(const DiagnosticEntry& entry, TimeStyle style)
{
    QString line = timeText(entry.timestamp, style) + QStringLiteral(" [") + rawValue(entry.level).toUpper()
                   + QStringLiteral("] [") + rawValue(entry.category) + QStringLiteral("] ") + entry.message;
    if (!entry.context.isEmpty()) {
        QStringList pairs;
        for (const QString& key : diagnosticjson::sortedKeys(entry.context)) {
            pairs.append(key + QLatin1Char('=') + entry.context.value(key));
        }
        line += QStringLiteral(" {") + pairs.join(QLatin1Char(' ')) + QLatin1Char('}');
    }
    return line;
}

} // namespace varnulo
