#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace varnulo {

// How a custom action's command is run.
// The raw value of every case is its name; that is what files and logs carry.
enum class CustomActionType { shellCommand, appleScript, shortcut };

inline constexpr std::array<CustomActionType, 3> allCustomActionTypes = {
    CustomActionType::shellCommand, CustomActionType::appleScript, CustomActionType::shortcut};

inline QString rawValue(CustomActionType value)
{
    switch (value) {
    case CustomActionType::shellCommand:
        return QStringLiteral("shellCommand");
    case CustomActionType::appleScript:
        return QStringLiteral("appleScript");
    case CustomActionType::shortcut:
        return QStringLiteral("shortcut");
    }
    return QString();
}

// The case whose name is exactly `text` (case-sensitive), or none.
inline std::optional<CustomActionType> customActionTypeFromRawValue(const QString& text)
{
    for (const CustomActionType value : allCustomActionTypes) {
        if (rawValue(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

inline size_t qHash(CustomActionType value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}

} // namespace varnulo
