#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace varnulo {

// Where every program of Varnulo keeps its files, by one rule:
// $XDG_STATE_HOME/Varnulo, $XDG_DATA_HOME/Varnulo and $XDG_CONFIG_HOME/Varnulo. A variable that is
// unset or no absolute path counts as unset, and its default under the home applies
// (~/.local/state, ~/.local/share, ~/.config). The home is HOME when that is an absolute path,
// else the account's home (from the password database, which the caller looks up), else the root
// folder. Built from values only: reading the process's own environment is the caller's part.
class ProgramFolders {
public:
    ProgramFolders(const QProcessEnvironment& environment, const QString& accountHome);

    const QString& home() const { return m_home; }
    const QString& state() const { return m_state; }
    const QString& data() const { return m_data; }
    const QString& config() const { return m_config; }
    // XDG_RUNTIME_DIR when it is an absolute path; empty otherwise.
    const QString& runtime() const { return m_runtime; }
    // The user settings, where Qt keeps those of organisation and application "Varnulo".
    QString userSettingsFile() const { return m_config + QStringLiteral("/Varnulo.conf"); }

private:
    QString m_home;
    QString m_state;
    QString m_data;
    QString m_config;
    QString m_runtime;
};

} // namespace varnulo
