#include "Automation/ProcessTerminationReason.h"

#include <QHashFunctions>

namespace varnulo {

QString rawValue(ProcessTerminationReason reason)
{
    switch (reason) {
    case ProcessTerminationReason::exited: return QStringLiteral("exited");
    case ProcessTerminationReason::cancelled: return QStringLiteral("cancelled");
    case ProcessTerminationReason::timedOut: return QStringLiteral("timedOut");
    case ProcessTerminationReason::launchFailed: return QStringLiteral("launchFailed");
    case ProcessTerminationReason::terminationFailed: return QStringLiteral("terminationFailed");
    }
    return {};
}

std::optional<ProcessTerminationReason> processTerminationReasonFromRawValue(const QString& text)
{
    for (auto reason : {ProcessTerminationReason::exited, ProcessTerminationReason::cancelled,
                        ProcessTerminationReason::timedOut, ProcessTerminationReason::launchFailed,
                        ProcessTerminationReason::terminationFailed}) {
        if (rawValue(reason) == text) {
            return reason;
        }
    }
    return std::nullopt;
}

size_t qHash(ProcessTerminationReason reason, size_t seed) noexcept
{
    return ::qHash(static_cast<int>(reason), seed);
}

} // namespace varnulo
