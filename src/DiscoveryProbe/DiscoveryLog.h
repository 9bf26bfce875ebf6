#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace varnulo {

// The probe's one output path: every line is the prefix, a blank, a UTC time stamp with
// milliseconds, " | " and the message, written whole. Control characters in the message are
// escaped, so no value read from outside can end a line early or forge another one.
class DiscoveryLog {
public:
    using Writer = std::function<void(const QByteArray& line)>;
    using Clock = std::function<QDateTime()>;

    // Without a writer lines go to standard output; without a clock the current time is used.
    explicit DiscoveryLog(QString prefix, Writer writer = nullptr, Clock clock = nullptr);

    // Callable from any thread.
    void log(const QString& message) const;

    QString formatLine(const QString& message, const QDateTime& at) const;
    const QString& prefix() const { return m_prefix; }

    // "2026-01-31T12:00:00.123Z".
    static QString timestamp(const QDateTime& at);
    // Newline, carriage return and tab as \n, \r and \t; every other control or line-breaking
    // character as \u followed by four hex digits.
    static QString escapeControlCharacters(const QString& text);

private:
    QString m_prefix;
    Writer m_writer;
    Clock m_clock;
    std::shared_ptr<std::mutex> m_mutex;
};

} // namespace varnulo
