#include "Automation/ActionType.h"

#include <QHashFunctions>

namespace varnulo {

QString rawValue(ActionType type)
{
    switch (type) {
    case ActionType::builtIn: return QStringLiteral("builtIn");
    case ActionType::custom: return QStringLiteral("custom");
    }
    return {};
}

std::optional<ActionType> actionTypeFromRawValue(const QString& text)
{
    for (auto type : {ActionType::builtIn, ActionType::custom}) {
        if (rawValue(type) == text) {
            return type;
        }
    }
    return std::nullopt;
}

size_t qHash(ActionType type, size_t seed) noexcept
{
    return ::qHash(static_cast<int>(type), seed);
}

} // namespace varnulo
