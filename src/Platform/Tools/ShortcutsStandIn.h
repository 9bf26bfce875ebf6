#pragma once

#include <QStringList>
#include <QTextStream>

#include <functional>
#include <optional>

namespace varnulo {

// The shortcuts tool over one folder: every executable regular file there is a Shortcut
// named by its file name.
//   list          prints the names, sorted, one per line
//   run <name>    replaces itself with that executable (so signals reach the Shortcut)
class ShortcutsStandIn {
public:
    // Replaces the process with the program, or returns when that fails (with errno set).
    using Executor = std::function<void(const QString& program)>;

    static QStringList shortcutNames(const QString& folder);
    // The executable of a Shortcut; none for an unknown name or one that is not a plain file name.
    static std::optional<QString> executableFor(const QString& folder, const QString& name);

    // `arguments` exclude the program name. Returns the exit status when nothing was executed.
    static int run(const QStringList& arguments, const QString& folder, const Executor& execute, QTextStream& out,
                   QTextStream& err);
};

} // namespace varnulo
