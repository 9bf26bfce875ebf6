#pragma once

#include <QString>

namespace varnulo {

// Where the stand-in programs keep their simulated state.
//
// A stand-in runs with only PATH and LANG in its environment, so it cannot use HOME or the
// XDG variables. It finds its files like this:
//  1. When a file "varnulo-tools.json" lies in the stand-in's own directory (the directory of
//     the path it was started by, symbolic links not resolved), its optional string members
//     "preferencesFile" and "shortcutsFolder" name the places. The application runs the
//     stand-ins through such links in its own state folder (HostToolPaths::forApplication),
//     so they follow its HOME and XDG folders; tests link them into private directories.
//  2. Otherwise the user's home folder comes from the password database (not from HOME):
//     the preferences store is <home>/.local/state/Varnulo/SimulatedPreferences.json (the
//     default XDG state folder) and the shortcuts are the executables of
//     <home>/.local/share/Varnulo/Shortcuts.
struct StandInSettings {
    QString preferencesFile;
    QString shortcutsFolder;

    static constexpr auto settingsFileName = "varnulo-tools.json";
    // A settings file that is larger, or no regular file, is ignored like a missing one.
    static constexpr qint64 maximumSettingsFileSize = 64 * 1024;

    // Settings for stand-ins living in `directory`.
    static StandInSettings forDirectory(const QString& directory);
    // The directory of the running stand-in, from its argv[0] when that holds a slash, else
    // from the executable's resolved location.
    static QString standInDirectory(const char* argv0);
    // The user's home folder from the password database; empty when there is no entry.
    static QString homeFolder();
};

} // namespace varnulo
