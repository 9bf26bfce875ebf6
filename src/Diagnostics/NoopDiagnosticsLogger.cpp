/*
 * Fulfils the logging interface with coroutines that finish at once. Events are dropped, reads
 * give an empty list or empty text, and pruning does nothing.
 */
#include "Diagnostics/NoopDiagnosticsLogger.h"

namespace varnulo {

QCoro::Task<> NoopDiagnosticsLogger::log(DiagnosticEvent) { co_return; }

QCoro::Task<QList<DiagnosticEntry>> NoopDiagnosticsLogger::entries(QDateTime) { co_return QList<DiagnosticEntry>{}; }

QCoro::Task<QString> NoopDiagnosticsLogger::exportText(QDateTime) { co_return QString(); }

QCoro::Task<> NoopDiagnosticsLogger::prune(QDateTime) { co_return; }

} // namespace varnulo
