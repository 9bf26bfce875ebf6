#pragma once

#include "Automation/ProcessTerminationReason.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace varnulo {

// The outcome of one process run.
struct ProcessResult {
    // Exit status after a normal exit, the signal number when a signal ended the child;
    // absent when the child was never started or had not ended when the run gave up.
    std::optional<qint32> exitCode;
    ProcessTerminationReason terminationReason = ProcessTerminationReason::exited;
    QString standardOutput;
    // After a failed launch: the launch error's description.
    QString standardError;
    QDateTime startedAt;
    QDateTime finishedAt;

    friend bool operator==(const ProcessResult&, const ProcessResult&) = default;
};

size_t qHash(const ProcessResult& result, size_t seed = 0) noexcept;

} // namespace varnulo
