#pragma once

#include <QStringList>
#include <QTextStream>

#include <functional>
#include <optional>

namespace varnulo {

class SimulatedPreferencesStore;

// The osascript tool, reduced to the scripts the application itself produces:
//  - tell application "System Events" to tell dock preferences to get|set autohide [to true|false]
//  - ... dock preferences ... autohide menu bar, and ... appearance preferences ... dark mode
//  - tell application "System Events" to get name
//  - the Stage Manager script, which reads and writes GloballyEnabled of
//    com.apple.WindowManager through the defaults tool.
// The System Events properties live in the simulated preferences store, under the domain and
// key the built-in table gives each behaviour (the Dock's "autohide", the global
// "_HIHideMenuBar" and "AppleInterfaceStyle" = "Dark").
// Any other script fails as osascript does: a message on standard error and exit status 1.
class OsascriptStandIn {
public:
    struct CommandOutcome {
        int exitCode = 0;
        QString standardOutput;
        QString standardError;
    };
    // Runs the defaults tool with the given arguments (what "do shell script" would do).
    using DefaultsRunner = std::function<CommandOutcome(const QStringList& arguments)>;

    // `arguments` exclude the program name: one or more "-e" followed by a script line.
    static int run(const QStringList& arguments, SimulatedPreferencesStore& store, const DefaultsRunner& defaults,
                   QTextStream& out, QTextStream& err);
};

} // namespace varnulo
