#pragma once

#include "Automation/ToolPaths.h"

#include <QString>

namespace varnulo {

// The tool locations of a host. On macOS they are the system's own; on this host the osascript,
// defaults and shortcuts tools are the project's stand-in programs, installed beside the
// application's executable.
class HostToolPaths {
public:
    // "/usr/bin/osascript", "/usr/bin/defaults", "/usr/bin/shortcuts", "/bin/zsh".
    static ToolPaths macOS();
    // The stand-ins in `directory` and the host's zsh.
    static ToolPaths standIns(const QString& directory);
    // The stand-ins beside the running executable.
    static ToolPaths besideExecutable();
};

// File names of the stand-in programs.
inline constexpr auto osascriptStandInName = "varnulo-osascript";
inline constexpr auto defaultsStandInName = "varnulo-defaults";
inline constexpr auto shortcutsStandInName = "varnulo-shortcuts";

} // namespace varnulo
