/*
 * Converts a ProcessTerminationReason to its text and back through EnumText, and hashes it so it
 * can key Qt hash containers.
 */
#include "Automation/ProcessTerminationReason.h"

#include "Support/EnumText.h"

#include <QHashFunctions>

namespace varnulo {

QString rawValue(ProcessTerminationReason reason)
{
    return EnumText::name(reason);
}

std::optional<ProcessTerminationReason> processTerminationReasonFromRawValue(const QString& text)
{
    return EnumText::value<ProcessTerminationReason>(text);
}

size_t qHash(ProcessTerminationReason reason, size_t seed) noexcept
{
    // Hashes the underlying int with the seed, so equal reasons always give equal hashes.
    return ::qHash(static_cast<int>(reason), seed);
}

} // namespace varnulo
