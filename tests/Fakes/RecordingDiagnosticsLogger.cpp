/*
 * Records diagnostic events in memory, behind one mutex, in place of a logger that writes files.
 * Each event is stored with a fresh id and the time it arrived. Both entries and exportText read
 * through entriesSince, which can be made to throw and which dates, filters and sorts the entries.
 * The query helpers work on a snapshot taken by events(), and prune only notes the date it was
 * asked for.
 */
#include "Fakes/RecordingDiagnosticsLogger.h"

#include "Diagnostics/DiagnosticsLogger.h"
#include "Support/Error.h"

#include <algorithm>

namespace varnulo::test {

QCoro::Task<> RecordingDiagnosticsLogger::log(DiagnosticEvent event)
{
    record(std::move(event));
    co_return;
}

QCoro::Task<QList<DiagnosticEntry>> RecordingDiagnosticsLogger::entries(QDateTime since)
{
    co_return entriesSince(since);
}

QCoro::Task<QString> RecordingDiagnosticsLogger::exportText(QDateTime since)
{
    QStringList lines;
    for (const DiagnosticEntry& entry : entriesSince(since)) {
        lines.append(DiagnosticsLogger::plainTextLine(entry));
    }
    // Joined without a trailing newline; no entries give an empty string.
    co_return lines.join(QLatin1Char('\n'));
}

QCoro::Task<> RecordingDiagnosticsLogger::prune(QDateTime date)
{
    std::lock_guard lock(m_mutex);
    // Only the date is kept; no recorded event is removed.
    m_pruneDates.append(date);
    co_return;
}

void RecordingDiagnosticsLogger::record(DiagnosticEvent event)
{
    std::lock_guard lock(m_mutex);
    // loggedAt stands in for the event's own time when that is left unspecified.
    Stored stored{std::move(event), QUuid::createUuid(), QDateTime::currentDateTimeUtc()};
    m_events.append(std::move(stored));
}

void RecordingDiagnosticsLogger::setReadFailure(std::optional<QString> description)
{
    std::lock_guard lock(m_mutex);
    // Stays set across clear, until set again with nullopt.
    m_readFailure = std::move(description);
}

QList<DiagnosticEvent> RecordingDiagnosticsLogger::events() const
{
    std::lock_guard lock(m_mutex);
    QList<DiagnosticEvent> result;
    for (const Stored& stored : m_events) {
        result.append(stored.event);
    }
    return result;
}

QStringList RecordingDiagnosticsLogger::messages() const
{
    QStringList result;
    // Works on the snapshot events() returns, so the lock is not held while matching.
    for (const DiagnosticEvent& event : events()) {
        result.append(event.message);
    }
    return result;
}

std::optional<DiagnosticEvent> RecordingDiagnosticsLogger::find(const QString& message) const
{
    for (const DiagnosticEvent& event : events()) {
        if (event.message == message) {
            // Returns the first matching event in recording order.
            return event;
        }
    }
    return std::nullopt;
}

std::optional<DiagnosticEvent> RecordingDiagnosticsLogger::findStartingWith(const QString& prefix) const
{
    for (const DiagnosticEvent& event : events()) {
        if (event.message.startsWith(prefix)) {
            return event;
        }
    }
    return std::nullopt;
}

bool RecordingDiagnosticsLogger::contains(const QString& message) const
{
    return find(message).has_value();
}

qsizetype RecordingDiagnosticsLogger::count(const QString& message) const
{
    const QStringList all = messages();
    // Counts exact matches only; findStartingWith is the one that matches by prefix.
    return std::count(all.cbegin(), all.cend(), message);
}

QList<DiagnosticEvent> RecordingDiagnosticsLogger::eventsWithMessage(const QString& message) const
{
    QList<DiagnosticEvent> result;
    for (const DiagnosticEvent& event : events()) {
        if (event.message == message) {
            result.append(event);
        }
    }
    return result;
}

QList<QDateTime> RecordingDiagnosticsLogger::pruneDates() const
{
    std::lock_guard lock(m_mutex);
    return m_pruneDates;
}

void RecordingDiagnosticsLogger::clear()
{
    std::lock_guard lock(m_mutex);
    m_events.clear();
    m_pruneDates.clear();
}

QList<DiagnosticEntry> RecordingDiagnosticsLogger::entriesSince(const QDateTime& since) const
{
    std::lock_guard lock(m_mutex);
    // Thrown while the lock is held, so entries and exportText fail alike.
    if (m_readFailure) {
        throw Error(*m_readFailure);
    }
    QList<DiagnosticEntry> result;
    for (const Stored& stored : m_events) {
        const DiagnosticEvent& event = stored.event;
        DiagnosticEntry entry{stored.id,
                              event.hasUnspecifiedTimestamp() ? stored.loggedAt : event.timestamp,
                              event.level, event.category, event.message, event.context};
        // Inclusive, so an entry stamped exactly at since is kept.
        if (entry.timestamp >= since) {
            result.append(std::move(entry));
        }
    }
    // Stable, so entries that diagnosticEntryPrecedes leaves tied keep their recording order.
    std::stable_sort(result.begin(), result.end(), diagnosticEntryPrecedes);
    return result;
}

} // namespace varnulo::test
