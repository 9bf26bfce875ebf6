#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace varnulo {

// What rule runs do when the desktop becomes active.
// The raw value of every case is its name; that is what files and logs carry.
enum class DesktopMode { doNothing, applySettings };

inline constexpr std::array<DesktopMode, 2> allDesktopModes = {
    DesktopMode::doNothing, DesktopMode::applySettings};

inline QString rawValue(DesktopMode value)
{
    switch (value) {
    case DesktopMode::doNothing:
        return QStringLiteral("doNothing");
    case DesktopMode::applySettings:
        return QStringLiteral("applySettings");
    }
    return QString();
}

// The case whose name is exactly `text` (case-sensitive), or none.
inline std::optional<DesktopMode> desktopModeFromRawValue(const QString& text)
{
    for (const DesktopMode value : allDesktopModes) {
        if (rawValue(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

inline size_t qHash(DesktopMode value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}

} // namespace varnulo
