#pragma once

#include "Support/EnumText.h"

#include <QHashFunctions>
#include <QObject>
#include <QString>

#include <array>
#include <optional>

namespace varnulo {

// What the status item shows beside its icon (a user setting).
// The raw value of every case is its name; that is what files and logs carry.
struct MenuBarDisplayModeCases {
    Q_GADGET

public:
    enum class MenuBarDisplayMode { iconOnly, iconAndDesktopNumber, iconAndDesktopName, iconDesktopNumberAndName };
    Q_ENUM(MenuBarDisplayMode)
};
using MenuBarDisplayMode = MenuBarDisplayModeCases::MenuBarDisplayMode;

inline constexpr std::array<MenuBarDisplayMode, 4> allMenuBarDisplayModes = {
    MenuBarDisplayMode::iconOnly, MenuBarDisplayMode::iconAndDesktopNumber, MenuBarDisplayMode::iconAndDesktopName, MenuBarDisplayMode::iconDesktopNumberAndName};

inline QString rawValue(MenuBarDisplayMode value)
{
    return EnumText::name(value);
}

// The case whose name is exactly `text` (case-sensitive), or none.
inline std::optional<MenuBarDisplayMode> menuBarDisplayModeFromRawValue(const QString& text)
{
    return EnumText::value<MenuBarDisplayMode>(text);
}

inline size_t qHash(MenuBarDisplayMode value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}

} // namespace varnulo
