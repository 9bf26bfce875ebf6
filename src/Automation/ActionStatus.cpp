/*
 * Converts `ActionStatus` to and from its `Q_ENUM` name through `EnumText`, and hashes it by its
 * underlying int so it can be used as a hash key.
 */
#include "Automation/ActionStatus.h"

#include "Support/EnumText.h"

#include <QHashFunctions>

namespace varnulo {

QString rawValue(ActionStatus status)
{
    return EnumText::name(status);
}

std::optional<ActionStatus> actionStatusFromRawValue(const QString& text)
{
    return EnumText::value<ActionStatus>(text);
}

size_t qHash(ActionStatus status, size_t seed) noexcept
{
    return ::qHash(static_cast<int>(status), seed);
}

} // namespace varnulo
