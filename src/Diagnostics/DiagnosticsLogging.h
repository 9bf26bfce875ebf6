#pragma once

#include "Diagnostics/DiagnosticEntry.h"
#include "Diagnostics/DiagnosticEvent.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

namespace varnulo {

// Where every subsystem logs and where the diagnostics window reads back.
// Loggers are shared objects, never copied. Operations are serialised by the logger.
class DiagnosticsLogging {
public:
    DiagnosticsLogging() = default;
    DiagnosticsLogging(const DiagnosticsLogging&) = delete;
    DiagnosticsLogging& operator=(const DiagnosticsLogging&) = delete;
    virtual ~DiagnosticsLogging() = default;

    // Stores the event. Never throws: a failure to store goes to the system log only.
    // The event is handed in when `log` is called, before the task first suspends, so entries
    // keep the order of the calls also for callers that go on without waiting for the task.
    virtual QCoro::Task<> log(DiagnosticEvent event) = 0;

    // Every stored entry at or after `since`, by ascending timestamp then id text.
    // Throws the file error that stopped the reading.
    virtual QCoro::Task<QList<DiagnosticEntry>> entries(QDateTime since) = 0;

    // The entries of `entries(since)` as export lines joined by line feeds (none after the last);
    // empty when there is no entry. Throws like `entries`.
    virtual QCoro::Task<QString> exportText(QDateTime since) = 0;

    // Deletes the stored days before the day that contains `date`. Never throws.
    virtual QCoro::Task<> prune(QDateTime date) = 0;
};

} // namespace varnulo
