/*
 * An in-memory DiagnosticsLogging used as a test double: each logged event is kept with a fresh id
 * and its arrival time, all behind one mutex, so tests can assert on what the code under test
 * logged. log and record append to the list. entries and exportText both go through entriesSince,
 * which turns events into DiagnosticEntry values, filters them by time and sorts them like the
 * real logger, and throws while setReadFailure holds a description. prune only notes its date, so
 * nothing recorded is ever removed by it. The query helpers work on the copy events() returns, so
 * they compare without holding the lock.
 */
#pragma once

#include "Diagnostics/DiagnosticsLogger.h"
#include "Diagnostics/DiagnosticsLogging.h"
#include "Support/Error.h"

#include <QStringList>

#include <algorithm>
#include <mutex>
#include <optional>

namespace varnulo::test {

// Test double: records every logged event in order and reads them back as entries.
// Safe to use from several threads.
class RecordingDiagnosticsLogger final : public DiagnosticsLogging {
public:
    QCoro::Task<> log(DiagnosticEvent event) override
    {
        // record does the storing, so a test can also feed events in directly without running a
        // task.
        record(std::move(event));
        co_return;
    }

    // Recorded events at or after `since` (events without a time count as "now"), sorted like the logger.
    QCoro::Task<QList<DiagnosticEntry>> entries(QDateTime since) override
    {
        // A read failure thrown by entriesSince comes out of this task; the tests catch it from
        // runTask.
        co_return entriesSince(since);
    }

    QCoro::Task<QString> exportText(QDateTime since) override
    {
        // Each entry is formatted by the real logger's plainTextLine, so exported text has the
        // logger's own line format.
        QStringList lines;
        for (const DiagnosticEntry& entry : entriesSince(since)) {
            lines.append(DiagnosticsLogger::plainTextLine(entry));
        }
        // Lines are joined without a trailing newline: one entry exports as one line with no '\n',
        // and no entries export as an empty string.
        co_return lines.join(QLatin1Char('\n'));
    }

    QCoro::Task<> prune(QDateTime date) override
    {
        std::lock_guard lock(m_mutex);
        // Only the date is noted; stored events stay, so entries read after a prune still include
        // those older than the date.
        m_pruneDates.append(date);
        co_return;
    }

    void record(DiagnosticEvent event)
    {
        std::lock_guard lock(m_mutex);
        // loggedAt is the wall-clock time of recording and is used only for events whose timestamp
        // is unspecified; the id is new for every record, including duplicate events.
        Stored stored{std::move(event), QUuid::createUuid(), QDateTime::currentDateTimeUtc()};
        m_events.append(std::move(stored));
    }

    // Makes `entries` and `exportText` throw an Error with this description (none: read normally).
    void setReadFailure(std::optional<QString> description)
    {
        std::lock_guard lock(m_mutex);
        // std::nullopt turns reads back to normal; the events recorded meanwhile are untouched.
        m_readFailure = std::move(description);
    }

    QList<DiagnosticEvent> events() const
    {
        // The copy is taken under the lock, and the callers below then scan it lock-free.
        std::lock_guard lock(m_mutex);
        QList<DiagnosticEvent> result;
        for (const Stored& stored : m_events) {
            result.append(stored.event);
        }
        return result;
    }

    QStringList messages() const
    {
        QStringList result;
        for (const DiagnosticEvent& event : events()) {
            result.append(event.message);
        }
        return result;
    }

    // First event whose message equals `message`.
    std::optional<DiagnosticEvent> find(const QString& message) const
    {
        for (const DiagnosticEvent& event : events()) {
            if (event.message == message) {
                return event;
            }
        }
        return std::nullopt;
    }

    // First event whose message starts with `prefix`.
    std::optional<DiagnosticEvent> findStartingWith(const QString& prefix) const
    {
        for (const DiagnosticEvent& event : events()) {
            if (event.message.startsWith(prefix)) {
                return event;
            }
        }
        return std::nullopt;
    }

    bool contains(const QString& message) const { return find(message).has_value(); }

    qsizetype count(const QString& message) const
    {
        const QStringList all = messages();
        // Counts exact, case-sensitive matches, so "First." and "first." are counted apart.
        return std::count(all.cbegin(), all.cend(), message);
    }

    QList<DiagnosticEvent> eventsWithMessage(const QString& message) const
    {
        QList<DiagnosticEvent> result;
        for (const DiagnosticEvent& event : events()) {
            if (event.message == message) {
                result.append(event);
            }
        }
        return result;
    }

    QList<QDateTime> pruneDates() const
    {
        std::lock_guard lock(m_mutex);
        return m_pruneDates;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        // The read failure set by setReadFailure is kept across clear.
        m_events.clear();
        m_pruneDates.clear();
    }

private:
    // An event as it arrived, plus the id and fallback time that entriesSince needs to build a
    // DiagnosticEntry.
    struct Stored {
        DiagnosticEvent event;
        QUuid id;
        QDateTime loggedAt;
    };

    QList<DiagnosticEntry> entriesSince(const QDateTime& since) const
    {
        std::lock_guard lock(m_mutex);
        // The check comes before any entry is built; lock_guard still releases the mutex when the
        // throw leaves the scope.
        if (m_readFailure) {
            throw Error(*m_readFailure);
        }
        QList<DiagnosticEntry> result;
        for (const Stored& stored : m_events) {
            const DiagnosticEvent& event = stored.event;
            // An event without a time takes the moment it was recorded, so it is treated as logged
            // "now" for the since filter.
            DiagnosticEntry entry{stored.id,
                                  event.hasUnspecifiedTimestamp() ? stored.loggedAt : event.timestamp,
                                  event.level, event.category, event.message, event.context};
            // The bound is inclusive: with since = base+1s, an event stamped exactly base+1s is
            // kept.
            if (entry.timestamp >= since) {
                result.append(std::move(entry));
            }
        }
        // stable_sort keeps recording order among entries that diagnosticEntryPrecedes ranks
        // equal, so repeated reads come back in the same order.
        std::stable_sort(result.begin(), result.end(), diagnosticEntryPrecedes);
        return result;
    }

    // mutable so the const readers can lock it.
    mutable std::mutex m_mutex;
    QList<Stored> m_events;
    QList<QDateTime> m_pruneDates;
    std::optional<QString> m_readFailure;
};

} // namespace varnulo::test
