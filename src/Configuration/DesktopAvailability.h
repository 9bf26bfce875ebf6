#pragma once

#include "Support/EnumText.h"

#include <QHashFunctions>
#include <QObject>
#include <QString>

#include <optional>

namespace varnulo {

// Whether a desktop's Space is present in the latest inventory.
// The raw value of every case is its name; that is what files and logs carry.
struct DesktopAvailabilityCases {
    Q_GADGET

public:
    enum class DesktopAvailability { live, unavailable, placeholder };
    Q_ENUM(DesktopAvailability)
};
using DesktopAvailability = DesktopAvailabilityCases::DesktopAvailability;

inline QString rawValue(DesktopAvailability value)
{
    return EnumText::name(value);
}

// The case whose name is exactly `text` (case-sensitive), or none.
inline std::optional<DesktopAvailability> desktopAvailabilityFromRawValue(const QString& text)
{
    return EnumText::value<DesktopAvailability>(text);
}

inline size_t qHash(DesktopAvailability value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}

} // namespace varnulo
