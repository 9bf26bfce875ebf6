#pragma once

#include "Support/EnumText.h"

#include <QHashFunctions>
#include <QObject>
#include <QString>

#include <optional>

namespace varnulo {

// When a custom action runs within its desktop's rule run.
// The raw value of every case is its name; that is what files and logs carry.
struct CustomActionRunConditionCases {
    Q_GADGET

public:
    enum class CustomActionRunCondition { always, afterFailure };
    Q_ENUM(CustomActionRunCondition)
};
using CustomActionRunCondition = CustomActionRunConditionCases::CustomActionRunCondition;

inline QString rawValue(CustomActionRunCondition value)
{
    return EnumText::name(value);
}

// The case whose name is exactly `text` (case-sensitive), or none.
inline std::optional<CustomActionRunCondition> customActionRunConditionFromRawValue(const QString& text)
{
    return EnumText::value<CustomActionRunCondition>(text);
}

inline size_t qHash(CustomActionRunCondition value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}

} // namespace varnulo
