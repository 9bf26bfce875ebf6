#pragma once

#include "Diagnostics/DiagnosticsLogging.h"
#include "Diagnostics/SystemLogWriting.h"

#include <QDate>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <mutex>

namespace varnulo {

// The application's log: one file "<yyyy-MM-dd>.log" per local day in `logsDirectory`, one JSON
// line per entry, appended with a single write. Operations run one at a time (a mutex also
// serialises callers on other threads) and do their short file work synchronously.
class DiagnosticsLogger final : public DiagnosticsLogging {
public:
    using Clock = std::function<QDateTime()>;

    // `clock` stamps events without a time and may be called from any thread; `timeZone` decides
    // which local day (and so which file) an entry belongs to. Touches no file.
    // Without `systemLog` failures go to syslog(3).
    DiagnosticsLogger(QString logsDirectory, Clock clock, QTimeZone timeZone,
                      std::shared_ptr<SystemLogWriting> systemLog = {});
    ~DiagnosticsLogger() override;

    // $XDG_STATE_HOME/Varnulo/Logs, else ~/.local/state/Varnulo/Logs.
    static QString defaultLogsDirectory();

    // Current time from the system clock and the system's time zone: what the application passes.
    static Clock systemClock();

    const QString& logsDirectory() const { return m_logsDirectory; }
    const QTimeZone& timeZone() const { return m_timeZone; }

    QCoro::Task<> log(DiagnosticEvent event) override;
    QCoro::Task<QList<DiagnosticEntry>> entries(QDateTime since) override;
    QCoro::Task<QString> exportText(QDateTime since) override;
    QCoro::Task<> prune(QDateTime date) override;

    // Synchronous forms of the operations above (same serialisation, same failures).
    void logNow(const DiagnosticEvent& event) noexcept;
    QList<DiagnosticEntry> entriesNow(const QDateTime& since);
    QString exportTextNow(const QDateTime& since);
    void pruneNow(const QDateTime& date) noexcept;

    // Entries at or after `since` from the day files not before its local day (and files whose
    // names are not dates), unsorted: listing order of files, then line order. Throws FileError.
    QList<DiagnosticEntry> readEntries(const QDateTime& since);

    // One export line: "2026-01-31T08:05:09.000Z [INFO] [app] message {a=1 b=2}".
    static QString plainTextLine(const DiagnosticEntry& entry);

    // "yyyy-MM-dd" of the timestamp's local day.
    QString dayFileName(const QDateTime& timestamp) const;
    // The date a day file's base name stands for; none unless it is exactly "yyyy-MM-dd" of a real date.
    static std::optional<QDate> parseDayName(const QString& baseName);

private:
    QDate localDay(const QDateTime& timestamp) const;
    void writeSystemLog(const QString& line) noexcept;

    QString m_logsDirectory;
    Clock m_clock;
    QTimeZone m_timeZone;
    std::shared_ptr<SystemLogWriting> m_systemLog;
    std::mutex m_mutex;
};

} // namespace varnulo
