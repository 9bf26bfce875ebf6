#pragma once

#include "Support/EnumText.h"

#include <QHashFunctions>
#include <QObject>
#include <QString>

#include <optional>

namespace varnulo {

// Leave a system behaviour alone, turn it on or turn it off.
// The raw value of every case is its name; that is what files and logs carry.
struct TernaryActionCases {
    Q_GADGET

public:
    enum class TernaryAction { doNothing, enable, disable };
    Q_ENUM(TernaryAction)
};
using TernaryAction = TernaryActionCases::TernaryAction;

inline QString rawValue(TernaryAction value)
{
    return EnumText::name(value);
}

// The case whose name is exactly `text` (case-sensitive), or none.
inline std::optional<TernaryAction> ternaryActionFromRawValue(const QString& text)
{
    return EnumText::value<TernaryAction>(text);
}

inline size_t qHash(TernaryAction value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}

} // namespace varnulo
