#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace varnulo {

// Whether a desktop's Space is present in the latest inventory.
// The raw value of every case is its name; that is what files and logs carry.
enum class DesktopAvailability { live, unavailable, placeholder };

inline constexpr std::array<DesktopAvailability, 3> allDesktopAvailabilities = {
    DesktopAvailability::live, DesktopAvailability::unavailable, DesktopAvailability::placeholder};

inline QString rawValue(DesktopAvailability value)
{
    switch (value) {
    case DesktopAvailability::live:
        return QStringLiteral("live");
    case DesktopAvailability::unavailable:
        return QStringLiteral("unavailable");
    case DesktopAvailability::placeholder:
        return QStringLiteral("placeholder");
    }
    return QString();
}

// The case whose name is exactly `text` (case-sensitive), or none.
inline std::optional<DesktopAvailability> desktopAvailabilityFromRawValue(const QString& text)
{
    for (const DesktopAvailability value : allDesktopAvailabilities) {
        if (rawValue(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

inline size_t qHash(DesktopAvailability value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}

} // namespace varnulo
