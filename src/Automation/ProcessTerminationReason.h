#pragma once

#include <QString>
#include <optional>

namespace varnulo {

// Why a process run ended.
enum class ProcessTerminationReason { exited, cancelled, timedOut, launchFailed, terminationFailed };

QString rawValue(ProcessTerminationReason reason);
std::optional<ProcessTerminationReason> processTerminationReasonFromRawValue(const QString& text);

size_t qHash(ProcessTerminationReason reason, size_t seed = 0) noexcept;

} // namespace varnulo
