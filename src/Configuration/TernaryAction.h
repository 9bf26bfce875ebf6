#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace varnulo {

// Leave a system behaviour alone, turn it on or turn it off.
// The raw value of every case is its name; that is what files and logs carry.
enum class TernaryAction { doNothing, enable, disable };

inline constexpr std::array<TernaryAction, 3> allTernaryActions = {
    TernaryAction::doNothing, TernaryAction::enable, TernaryAction::disable};

inline QString rawValue(TernaryAction value)
{
    switch (value) {
    case TernaryAction::doNothing:
        return QStringLiteral("doNothing");
    case TernaryAction::enable:
        return QStringLiteral("enable");
    case TernaryAction::disable:
        return QStringLiteral("disable");
    }
    return QString();
}

// The case whose name is exactly `text` (case-sensitive), or none.
inline std::optional<TernaryAction> ternaryActionFromRawValue(const QString& text)
{
    for (const TernaryAction value : allTernaryActions) {
        if (rawValue(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

inline size_t qHash(TernaryAction value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}

} // namespace varnulo
