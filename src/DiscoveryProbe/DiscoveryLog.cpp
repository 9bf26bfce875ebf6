/*
 * Formats and writes the probe's log lines. log stamps the message with the injected clock,
 * escapes prefix and message, and hands one UTF-8 line with its trailing newline to the writer
 * under a mutex, so lines from several threads never interleave. The mutex sits behind a shared
 * pointer, so copies of a DiscoveryLog share one lock and keep serialising their writes against
 * each other.
 */
#include "DiscoveryProbe/DiscoveryLog.h"

#include <cstdio>

namespace varnulo {

DiscoveryLog::DiscoveryLog(QString prefix, Writer writer, Clock clock)
    : m_prefix(std::move(prefix)), m_writer(std::move(writer)), m_clock(std::move(clock)),
      m_mutex(std::make_shared<std::mutex>())
{
    if (!m_writer) {
        // The default writer flushes after every line, so each line shows at once even when
        // standard output is a pipe.
        m_writer = [](const QByteArray& line) {
            std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
            std::fflush(stdout);
        };
    }
    if (!m_clock) {
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    }
}

void DiscoveryLog::log(const QString& message) const
{
    // Clock read and formatting happen before the lock; only the write itself is serialised.
    const QByteArray line = formatLine(message, m_clock()).toUtf8() + '\n';
    const std::lock_guard lock(*m_mutex);
    m_writer(line);
}

QString DiscoveryLog::formatLine(const QString& message, const QDateTime& at) const
{
    return escapeControlCharacters(m_prefix) + QLatin1Char(' ') + timestamp(at) + QStringLiteral(" | ")
        + escapeControlCharacters(message);
}

QString DiscoveryLog::timestamp(const QDateTime& at)
{
    // Converting to UTC first gives the trailing Z whatever time spec the clock returns.
    return at.toUTC().toString(Qt::ISODateWithMs);
}

QString DiscoveryLog::escapeControlCharacters(const QString& text)
{
    // C0 controls, DEL, the C1 range 0x80 to 0x9F, and the Unicode line and paragraph separators.
    auto needsEscape = [](char16_t c) {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    };
    // A first pass returns the text untouched when nothing needs escaping, so the common case
    // builds no new string.
    bool clean = true;
    for (const QChar c : text) {
        if (needsEscape(c.unicode())) {
            clean = false;
            break;
        }
    }
    if (clean) {
        return text;
    }
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (!needsEscape(code)) {
            escaped.append(c);
        } else if (code == u'\n') {
            escaped.append(QLatin1String("\\n"));
        } else if (code == u'\r') {
            escaped.append(QLatin1String("\\r"));
        } else if (code == u'\t') {
            escaped.append(QLatin1String("\\t"));
        } else {
            escaped.append(QStringLiteral("\\u%1").arg(static_cast<uint>(code), 4, 16, QLatin1Char('0')).toUpper().replace(
                QLatin1String("\\U"), QLatin1String("\\u")));
        }
    }
    return escaped;
}

} // namespace varnulo
