#pragma once

#include "Platform/Tools/HostToolPaths.h"

#include <QString>
#include <QTemporaryDir>

namespace varnulo::test {

// A private directory holding links to the built stand-in programs and a settings file that
// points their preferences store and Shortcuts folder inside it, so tests never touch the
// user's store or each other's.
class StandInSandbox {
public:
    StandInSandbox();
    StandInSandbox(const StandInSandbox&) = delete;
    StandInSandbox& operator=(const StandInSandbox&) = delete;

    bool isValid() const { return m_valid; }
    QString directory() const { return m_directory.path(); }
    QString preferencesFile() const;
    QString shortcutsFolder() const;
    ToolPaths paths() const;

    // Writes an executable shell script as a Shortcut named `name`.
    void addShortcut(const QString& name, const QByteArray& script) const;

private:
    QTemporaryDir m_directory;
    bool m_valid = false;
};

} // namespace varnulo::test
