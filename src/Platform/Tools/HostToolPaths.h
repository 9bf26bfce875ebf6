#pragma once

#include "Automation/ToolPaths.h"

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace varnulo {

// The tool locations of a host. On macOS they are the system's own; on this host the osascript,
// defaults and shortcuts tools are the project's stand-in programs, installed beside the
// application's executable.
class HostToolPaths {
public:
    // What the application runs, and whether that reaches its own simulated system.
    struct ApplicationTools {
        ToolPaths paths;
        // Set when the stand-ins cannot keep their state in the application's own places: the
        // paths then lead to no program, so nothing changes another file.
        std::optional<QString> unavailableReason;
        // Set when the links could not be made but the stand-ins beside the executable keep
        // the same places anyway; worth a line in the log.
        std::optional<QString> fallbackNote;
    };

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
    // naming <stateFolder>/SimulatedPreferences.json and <dataFolder>/Shortcuts. A settings file
    // that already says so is left as it is. Throws Error when the folder cannot be prepared.
    static ToolPaths inApplicationFolders(const QString& stateFolder, const QString& dataFolder,
                                          const QString& programsDirectory);
    // The above for the state and data folders of `environment` (StandInSettings, with
    // `passwordHome` as the password database's home) and the stand-ins of `programsDirectory`.
    // When the links cannot be made, the stand-ins of `programsDirectory` themselves serve only
    // where, started with just PATH and LANG, they keep the same places; otherwise the
    // application's tools are unavailable, with the reason.
    static ApplicationTools forApplication(const QProcessEnvironment& environment, const QString& programsDirectory,
                                           const QString& passwordHome);
    // The above for the running application.
    static ApplicationTools forApplication();
    // The links forApplication made in the state folder of `environment`, read only: none when
    // they do not lead to programs. For other programs that must run the application's
    // stand-ins without touching its files.
    static std::optional<ToolPaths> ofApplication(const QProcessEnvironment& environment =
                                                      QProcessEnvironment::systemEnvironment());
};

// File names of the stand-in programs.
inline constexpr auto osascriptStandInName = "varnulo-osascript";
inline constexpr auto defaultsStandInName = "varnulo-defaults";
inline constexpr auto shortcutsStandInName = "varnulo-shortcuts";
// The installed stand-ins, relative to the installed program's folder (cmake/Install.cmake).
inline constexpr auto installedStandInPath = "/../libexec/varnulo";

} // namespace varnulo
