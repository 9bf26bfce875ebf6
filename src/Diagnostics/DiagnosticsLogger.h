#pragma once

#include "Diagnostics/DiagnosticsLogging.h"
#include "Diagnostics/SystemLogWriting.h"
#include "Support/SerialWorker.h"
#include "Support/ProgramFolders.h"

#include <QDate>
#include <QTimeZone>

#include <sys/types.h>

#include <functional>
#include <memory>

namespace varnulo {

// The application's log: one file "<yyyy-MM-dd>.log" per local day in `logsDirectory`, one JSON
// line per entry, appended with a single write. Operations run one at a time, in call order, on
// the logger's own thread, so a slow disk or a FIFO in the folder never blocks the caller's event
// loop. Destroying the logger writes every entry already handed in.
class DiagnosticsLogger final : public DiagnosticsLogging {
public:
    using Clock = std::function<QDateTime()>;

    // `clock` stamps events without a time and may be called from any thread; `timeZone` decides
    // which local day (and so which file) an entry belongs to. Touches no file.
    // Without `systemLog` failures go to syslog(3).
    DiagnosticsLogger(QString logsDirectory, Clock clock, QTimeZone timeZone,
                      std::shared_ptr<SystemLogWriting> systemLog = {});
    ~DiagnosticsLogger() override;

    // "Logs" in the program's state folder.
    static QString defaultLogsDirectory(const ProgramFolders& folders);

    // Current time from the system clock and the system's time zone: what the application passes.
    static Clock systemClock();

    const QString& logsDirectory() const { return m_logsDirectory; }
    const QTimeZone& timeZone() const { return m_timeZone; }

    QCoro::Task<> log(DiagnosticEvent event) override;
    // Writes `event` as the log's last entry: whatever is handed in after it is dropped, so a
    // late entry can never follow it.
    QCoro::Task<> logLast(DiagnosticEvent event);
    QCoro::Task<QList<DiagnosticEntry>> entries(QDateTime since) override;
    QCoro::Task<QString> exportText(QDateTime since) override;
    QCoro::Task<> prune(QDateTime date) override;

    // Entries at or after `since` from the day files not before its local day (and files whose
    // names are not dates), unsorted: listing order of files, then line order. Throws FileError.
    // Synchronous, on the caller's thread; the operations above run it on the logger's thread.
    QList<DiagnosticEntry> readEntries(const QDateTime& since) const;

    // One export line: "2026-01-31T08:05:09.000Z [INFO] [app] message {a=1 b=2}".
    static QString plainTextLine(const DiagnosticEntry& entry);

    // "yyyy-MM-dd" of the timestamp's local day.
    QString dayFileName(const QDateTime& timestamp) const;
    // The date a day file's base name stands for; none unless it is exactly "yyyy-MM-dd" of a real date.
    static std::optional<QDate> parseDayName(const QString& baseName);

private:
    // These run on the logger's thread only.
    void store(const DiagnosticEvent& event) noexcept;
    void appendLine(const QString& path, const QByteArray& line);
    void closeDayFile() noexcept;
    QList<DiagnosticEntry> sortedEntries(const QDateTime& since) const;
    void removeDaysBefore(const QDate& cutoff) noexcept;
    void pruneIfDayChanged() noexcept;

    QDate localDay(const QDateTime& timestamp) const;
    void writeSystemLog(const QString& line) noexcept;

    QString m_logsDirectory;
    Clock m_clock;
    QTimeZone m_timeZone;
    std::shared_ptr<SystemLogWriting> m_systemLog;

    // The day file kept open between appends, and the identity it had when opened.
    int m_dayFile = -1;
    QString m_dayFilePath;
    dev_t m_dayFileDevice = 0;
    ino_t m_dayFileInode = 0;
    // Its size after this logger's last complete append; -1 when unknown.
    off_t m_dayFileEnd = -1;

    // Set by the first prune: how many days are kept, and the clock's day of the last prune.
    std::optional<qint64> m_retainedDays;
    QDate m_lastPruneDay;
    // The last entry has been written; later ones are dropped.
    bool m_ended = false;

    // Last, so it is destroyed first: queued jobs still see every other member.
    SerialWorker m_worker;
};

} // namespace varnulo
