#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace varnulo {

// When a custom action runs within its desktop's rule run.
// The raw value of every case is its name; that is what files and logs carry.
enum class CustomActionRunCondition { always, afterFailure };

inline constexpr std::array<CustomActionRunCondition, 2> allCustomActionRunConditions = {
    CustomActionRunCondition::always, CustomActionRunCondition::afterFailure};

inline QString rawValue(CustomActionRunCondition value)
{
    switch (value) {
    case CustomActionRunCondition::always:
        return QStringLiteral("always");
    case CustomActionRunCondition::afterFailure:
        return QStringLiteral("afterFailure");
    }
    return QString();
}

// The case whose name is exactly `text` (case-sensitive), or none.
inline std::optional<CustomActionRunCondition> customActionRunConditionFromRawValue(const QString& text)
{
    for (const CustomActionRunCondition value : allCustomActionRunConditions) {
        if (rawValue(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

inline size_t qHash(CustomActionRunCondition value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}

} // namespace varnulo
