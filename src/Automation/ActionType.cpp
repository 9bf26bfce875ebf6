/*
 * Converts `ActionType` to and from its `Q_ENUM` name through `EnumText`, and hashes it by its
 * underlying int for use as a hash key.
 */
#include "Automation/ActionType.h"

#include "Support/EnumText.h"

#include <QHashFunctions>

namespace varnulo {

QString rawValue(ActionType type)
{
    return EnumText::name(type);
}

std::optional<ActionType> actionTypeFromRawValue(const QString& text)
{
    return EnumText::value<ActionType>(text);
}

size_t qHash(ActionType type, size_t seed) noexcept
{
    return ::qHash(static_cast<int>(type), seed);
}

} // namespace varnulo
