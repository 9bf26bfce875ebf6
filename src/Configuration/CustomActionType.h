#pragma once

#include "Support/EnumText.h"

#include <QHashFunctions>
#include <QObject>
#include <QString>

#include <optional>

namespace varnulo {

// How a custom action's command is run.
// The raw value of every case is its name; that is what files and logs carry.
struct CustomActionTypeCases {
    Q_GADGET

public:
    enum class CustomActionType { shellCommand, appleScript, shortcut };
    Q_ENUM(CustomActionType)
};
using CustomActionType = CustomActionTypeCases::CustomActionType;

inline QString rawValue(CustomActionType value)
{
    return EnumText::name(value);
}

// The case whose name is exactly `text` (case-sensitive), or none.
inline std::optional<CustomActionType> customActionTypeFromRawValue(const QString& text)
{
    return EnumText::value<CustomActionType>(text);
}

inline size_t qHash(CustomActionType value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}

} // namespace varnulo
