/*
 * Declares the do-nothing logger, which stands wherever a DiagnosticsLogging is wanted but nothing
 * should be stored or read back.
 */
#pragma once

#include "Diagnostics/DiagnosticsLogging.h"

namespace varnulo {

// A logger that keeps nothing.
class NoopDiagnosticsLogger final : public DiagnosticsLogging {
public:
    QCoro::Task<> log(DiagnosticEvent event) override;
    QCoro::Task<QList<DiagnosticEntry>> entries(QDateTime since) override;
    QCoro::Task<QString> exportText(QDateTime since) override;
    QCoro::Task<> prune(QDateTime date) override;
};

} // namespace varnulo
