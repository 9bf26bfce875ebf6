#pragma once

#include "Automation/ToolPaths.h"

#include <QString>

#include <optional>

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
    // The stand-ins of the running executable (see standInDirectory).
    static ToolPaths besideExecutable();
    // Where the stand-ins of a program in `programDirectory` are: beside it in a build tree, or
    // in "../libexec/varnulo" of an installed one.
    static QString standInDirectory(const QString& programDirectory);

    // Stand-ins that keep their state in the application's own folders, whatever HOME and XDG
    // variables the application was started with (the stand-ins see only PATH and LANG): links
    // to the programs of `programsDirectory` in <stateFolder>/Tools, beside a settings file
    // naming <stateFolder>/SimulatedPreferences.json and <dataFolder>/Shortcuts.
    // Throws Error when the folder cannot be prepared.
    static ToolPaths inApplicationFolders(const QString& stateFolder, const QString& dataFolder,
                                          const QString& programsDirectory);
    // The above for $XDG_STATE_HOME/Varnulo and $XDG_DATA_HOME/Varnulo and the stand-ins beside
    // the executable; those stand-ins alone when the folder cannot be prepared.
    static ToolPaths forApplication();
    // The links forApplication made in $XDG_STATE_HOME/Varnulo/Tools, read only: none when they
    // do not lead to programs. For other programs that must run the application's stand-ins
    // without touching its files.
    static std::optional<ToolPaths> ofApplication();
};

// File names of the stand-in programs.
inline constexpr auto osascriptStandInName = "varnulo-osascript";
inline constexpr auto defaultsStandInName = "varnulo-defaults";
inline constexpr auto shortcutsStandInName = "varnulo-shortcuts";
// The installed stand-ins, relative to the installed program's folder (cmake/Install.cmake).
inline constexpr auto installedStandInPath = "/../libexec/varnulo";

} // namespace varnulo
