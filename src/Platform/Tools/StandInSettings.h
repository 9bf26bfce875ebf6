#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTextStream>

#include <optional>

namespace varnulo {

// Where the stand-in programs keep their simulated state: one rule for every program.
//
// The places are the application's own (its files table): $XDG_STATE_HOME/Varnulo/
// SimulatedPreferences.json and $XDG_DATA_HOME/Varnulo/Shortcuts. A variable that is unset or no
// absolute path counts as unset, and its default under HOME applies (~/.local/state,
// ~/.local/share); without an absolute HOME the password database's home is HOME (the root
// folder when it has no entry).
//
// The application's actions run a stand-in with only PATH and LANG, so it cannot see the
// application's HOME or XDG variables. The application therefore runs them through links in its
// own state folder, beside a file "varnulo-tools.json" whose string members "preferencesFile" and
// "shortcutsFolder" name its places (HostToolPaths::forApplication); tests link them into private
// folders the same way. A stand-in finds that file in the directory of the path it was started by
// (links not resolved); a member the file leaves out follows the rule above over the stand-in's
// own environment, as does everything when there is no such file (a stand-in run by hand, or by a
// program that passes its environment on). A file that is there but cannot be used fails the
// stand-in with the reason: it never falls back to another place unseen.
struct StandInSettings {
    QString preferencesFile;
    QString shortcutsFolder;

    static constexpr auto settingsFileName = "varnulo-tools.json";
    static constexpr qint64 maximumSettingsFileSize = 64 * 1024;

    friend bool operator==(const StandInSettings&, const StandInSettings&) = default;

    // $XDG_STATE_HOME/Varnulo and $XDG_DATA_HOME/Varnulo of `environment`, by the rule above;
    // `passwordHome` stands for the password database's home.
    static QString stateFolder(const QProcessEnvironment& environment, const QString& passwordHome = homeFolder());
    static QString dataFolder(const QProcessEnvironment& environment, const QString& passwordHome = homeFolder());
    // The places of the rule above for `environment`.
    static StandInSettings forEnvironment(const QProcessEnvironment& environment,
                                          const QString& passwordHome = homeFolder());
    // Settings for stand-ins living in `directory` and started with `environment`. Throws Error,
    // naming the file and why, when a settings file is there but is no bounded regular file, no
    // JSON object, or names a place by anything but an absolute path.
    static StandInSettings forDirectory(const QString& directory, const QProcessEnvironment& environment,
                                        const QString& passwordHome = homeFolder());
    // The directory of the running stand-in, from its argv[0] when that holds a slash, else
    // from the executable's resolved location.
    static QString standInDirectory(const char* argv0);
    // The settings of the running stand-in (forDirectory over its directory and its environment);
    // none after saying on `err`, as `toolName`, why they cannot be had. Needs the application object.
    static std::optional<StandInSettings> ofRunningStandIn(const char* argv0, const char* toolName, QTextStream& err);
    // The user's home folder from the password database; empty when there is no entry.
    static QString homeFolder();
    // Makes this process's own HOME and XDG_STATE_HOME, XDG_DATA_HOME and XDG_CONFIG_HOME say
    // what the rule above takes them for: a HOME that is no absolute path becomes `passwordHome`,
    // a variable that is no absolute path is removed. Every reader of them in the program (Qt's
    // standard paths, the logs, the configuration, the demo's record) then finds the folders the
    // stand-ins and the lock are in. A program calls it first thing, before anything reads them.
    static void settleProcessEnvironment(const QString& passwordHome = homeFolder());
};

} // namespace varnulo
