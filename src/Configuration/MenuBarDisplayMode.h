#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace varnulo {

// What the status item shows beside its icon (a user setting).
// The raw value of every case is its name; that is what files and logs carry.
enum class MenuBarDisplayMode { iconOnly, iconAndDesktopNumber, iconAndDesktopName, iconDesktopNumberAndName };

inline constexpr std::array<MenuBarDisplayMode, 4> allMenuBarDisplayModes = {
    MenuBarDisplayMode::iconOnly, MenuBarDisplayMode::iconAndDesktopNumber, MenuBarDisplayMode::iconAndDesktopName, MenuBarDisplayMode::iconDesktopNumberAndName};

inline QString rawValue(MenuBarDisplayMode value)
{
    switch (value) {
    case MenuBarDisplayMode::iconOnly:
        return QStringLiteral("iconOnly");
    case MenuBarDisplayMode::iconAndDesktopNumber:
        return QStringLiteral("iconAndDesktopNumber");
    case MenuBarDisplayMode::iconAndDesktopName:
        return QStringLiteral("iconAndDesktopName");
    case MenuBarDisplayMode::iconDesktopNumberAndName:
        return QStringLiteral("iconDesktopNumberAndName");
    }
    return QString();
}

// The case whose name is exactly `text` (case-sensitive), or none.
inline std::optional<MenuBarDisplayMode> menuBarDisplayModeFromRawValue(const QString& text)
{
    for (const MenuBarDisplayMode value : allMenuBarDisplayModes) {
        if (rawValue(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

inline size_t qHash(MenuBarDisplayMode value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}

} // namespace varnulo
