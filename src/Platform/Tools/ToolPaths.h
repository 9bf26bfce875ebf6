#pragma once

#include <QString>
#include <optional>

namespace varnulo {

// Where the system tools that the automation engine runs are found. On macOS they are the
// system's own; on this host the osascript, defaults and shortcuts tools are the project's
// stand-in programs, installed beside the application's executable.
struct ToolPaths {
    QString osascript;
    QString defaults;
    QString shortcuts;
    QString zsh;

    // "/usr/bin/osascript", "/usr/bin/defaults", "/usr/bin/shortcuts", "/bin/zsh".
    static ToolPaths macOS();
    // The stand-ins in `directory` and the host's zsh.
    static ToolPaths standIns(const QString& directory);
    // The table in force: the one set by `setCurrent`, else the stand-ins beside the running
    // executable. Read on the main thread.
    static ToolPaths current();
    // Replaces the table in force (none: back to the default). Meant for tests.
    static void setCurrent(std::optional<ToolPaths> paths);

    friend bool operator==(const ToolPaths&, const ToolPaths&) = default;
};

// File names of the stand-in programs.
inline constexpr auto osascriptStandInName = "varnulo-osascript";
inline constexpr auto defaultsStandInName = "varnulo-defaults";
inline constexpr auto shortcutsStandInName = "varnulo-shortcuts";

} // namespace varnulo
