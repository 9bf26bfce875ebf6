#pragma once

#include "Diagnostics/DiagnosticsLogging.h"

#include <QStringList>

#include <mutex>
#include <optional>

namespace varnulo::test {

// Test double: records every logged event in order and reads them back as entries.
// Safe to use from several threads.
class RecordingDiagnosticsLogger final : public DiagnosticsLogging {
public:
    QCoro::Task<> log(DiagnosticEvent event) override;
    // Recorded events at or after `since` (events without a time count as "now"), sorted like the logger.
    QCoro::Task<QList<DiagnosticEntry>> entries(QDateTime since) override;
    QCoro::Task<QString> exportText(QDateTime since) override;
    QCoro::Task<> prune(QDateTime date) override;

    void record(DiagnosticEvent event);
    // Makes `entries` and `exportText` throw an Error with this description (none: read normally).
    void setReadFailure(std::optional<QString> description);

    QList<DiagnosticEvent> events() const;
    QStringList messages() const;
    // First event whose message equals `message`.
    std::optional<DiagnosticEvent> find(const QString& message) const;
    // First event whose message starts with `prefix`.
    std::optional<DiagnosticEvent> findStartingWith(const QString& prefix) const;
    bool contains(const QString& message) const;
    qsizetype count(const QString& message) const;
    QList<DiagnosticEvent> eventsWithMessage(const QString& message) const;
    QList<QDateTime> pruneDates() const;
    void clear();

private:
    struct Stored {
        DiagnosticEvent event;
        QUuid id;
        QDateTime loggedAt;
    };

    QList<DiagnosticEntry> entriesSince(const QDateTime& since) const;

    mutable std::mutex m_mutex;
    QList<Stored> m_events;
    QList<QDateTime> m_pruneDates;
    std::optional<QString> m_readFailure;
};

} // namespace varnulo::test
