#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace varnulo::test {

// A home of its own for the application a test starts: HOME and the XDG folders in a temporary
// folder (the runtime folder private to its owner), so a run never touches the user's files.
class PrivateApplicationHome {
public:
    // Creates home, config, data, state, cache, run and bin, then each of `extraFolders`, and the
    // desktop numbers of the test session's desktops.
    explicit PrivateApplicationHome(const QStringList& extraFolders = {});

    // False when a folder could not be made.
    bool isValid() const { return m_valid; }
    // A path inside the home's temporary folder, e.g. "config/Varnulo/Varnulo.conf".
    QString path(const QString& relative) const;
    // The system environment with HOME, the XDG folders and the X platform pointing here.
    QProcessEnvironment environment() const;
    // Links the three stand-in tools built beside the test into bin/, beside a settings file that
    // names where they keep the simulated preferences and the Shortcuts; false on any failure.
    bool linkStandIns(const QString& preferencesFile, const QString& shortcutsFolder) const;

private:
    QTemporaryDir m_root;
    bool m_valid = false;
};

} // namespace varnulo::test
