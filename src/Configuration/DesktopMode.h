#pragma once

#include "Support/EnumText.h"

#include <QHashFunctions>
#include <QObject>
#include <QString>

#include <optional>

namespace varnulo {

// What rule runs do when the desktop becomes active.
// The raw value of every case is its name; that is what files and logs carry.
struct DesktopModeCases {
    Q_GADGET

public:
    enum class DesktopMode { doNothing, applySettings };
    Q_ENUM(DesktopMode)
};
using DesktopMode = DesktopModeCases::DesktopMode;

inline QString rawValue(DesktopMode value)
{
    return EnumText::name(value);
}

// The case whose name is exactly `text` (case-sensitive), or none.
inline std::optional<DesktopMode> desktopModeFromRawValue(const QString& text)
{
    return EnumText::value<DesktopMode>(text);
}

inline size_t qHash(DesktopMode value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}

} // namespace varnulo
