/*
 * Holds the fixed table of custom action kinds, covering how each kind launches its command and
 * how the settings window presents it, and resolves a kind by its type. Each row names a ToolPaths
 * member for the program and the argument placed before the user's command, so a run is program,
 * firstArgument, then command. all() builds the table on first call. of() searches it and stops
 * the process if a type has no row. summary() derives a card's line from a row's settings text and
 * the current command.
 */
#include "Automation/CustomActionKind.h"

#include <algorithm>

namespace varnulo {

QString CustomActionKind::SettingsText::summary(const QString& command) const
{
    // Only no characters at all is empty: a command of blanks is shown as it is.
    if (command.isEmpty()) {
        return emptySummary;
    }
    // Examples: the shell command "ls -la" gives "ls -la" (an empty lead plus the command), and a
    // Shortcut named "Morning" gives "Shortcut: Morning". Any non-empty AppleScript gives just
    // "AppleScript automation".
    return summaryShowsCommand ? summaryLead + command : summaryLead;
}

const QList<CustomActionKind>& CustomActionKind::all()
{
    // The table is built on the first call and kept for the program's life, so of() can hand out
    // references into it. Only the shell row sets useProcessGroup. The AppleScript and Shortcut
    // rows keep the default false and instead carry a cancellationMessage, because cancelling them
    // may leave work running outside the application.
    static const QList<CustomActionKind> kinds = {
        {
            .type = CustomActionType::shellCommand,
            .label = QStringLiteral("Shell command"),
            .program = &ToolPaths::zsh,
            // A login shell, so the user's own PATH and settings apply.
            .firstArgument = QStringLiteral("-lc"),
            .useProcessGroup = true,
            // The whole group is ended: nothing goes on outside the application.
            .cancellationMessage = std::nullopt,
            .settings = {
                .menuTitle = QStringLiteral("Shell Command"),
                .pickerLabel = QStringLiteral("Shell"),
                .symbol = QStringLiteral("terminal"),
                .commandLabel = QStringLiteral("Command"),
                .emptySummary = QStringLiteral("Runs a command when this Space becomes active."),
                .summaryLead = QString(),
                .summaryShowsCommand = true,
                .defaultName = QStringLiteral("Shell command"),
                .defaultCommand = QStringLiteral("echo Varnulo"),
                .choosingReplacesCommand = false,
                .offersWorkingDirectory = true,
                .oneLineCommand = false,
            },
        },
        {
            .type = CustomActionType::appleScript,
            .label = QStringLiteral("AppleScript"),
            .program = &ToolPaths::osascript,
            .firstArgument = QStringLiteral("-e"),
            .cancellationMessage = QStringLiteral(
                "AppleScript cancellation was requested. Work already handed to macOS may continue outside Varnulo."),
            .settings = {
                .menuTitle = QStringLiteral("AppleScript"),
                .pickerLabel = QStringLiteral("AppleScript"),
                .symbol = QStringLiteral("scroll"),
                .commandLabel = QStringLiteral("Script"),
                .emptySummary = QStringLiteral("Runs AppleScript when this Space becomes active."),
                // A script's first line says little about it.
                .summaryLead = QStringLiteral("AppleScript automation"),
                .summaryShowsCommand = false,
                .defaultName = QStringLiteral("AppleScript"),
                .defaultCommand = QStringLiteral("display notification \"Varnulo\""),
                .choosingReplacesCommand = false,
                .offersWorkingDirectory = false,
                .oneLineCommand = false,
            },
        },
        {
            .type = CustomActionType::shortcut,
            .label = QStringLiteral("Shortcut"),
            .program = &ToolPaths::shortcuts,
            .firstArgument = QStringLiteral("run"),
            .cancellationMessage = QStringLiteral(
                "Shortcut cancellation was requested. Work already handed to Shortcuts may continue outside Varnulo."),
            .settings = {
                .menuTitle = QStringLiteral("Shortcut"),
                .pickerLabel = QStringLiteral("Shortcut"),
                .symbol = QStringLiteral("square.stack.3d.up"),
                .commandLabel = QStringLiteral("Shortcut name"),
                .emptySummary = QStringLiteral("Runs a Shortcut when this Space becomes active."),
                .summaryLead = QStringLiteral("Shortcut: "),
                .summaryShowsCommand = true,
                .defaultName = QStringLiteral("Shortcut"),
                .defaultCommand = QStringLiteral("Shortcut Name"),
                // A script or command left in place would be run as a Shortcut's name.
                .choosingReplacesCommand = true,
                .offersWorkingDirectory = false,
                .oneLineCommand = true,
            },
        },
    };
    return kinds;
}

const CustomActionKind& CustomActionKind::of(CustomActionType type)
{
    const QList<CustomActionKind>& kinds = all();
    // This is a linear search in table order, and the first row with the type wins.
    const auto kind = std::find_if(kinds.cbegin(), kinds.cend(), [type](const CustomActionKind& row) {
        return row.type == type;
    });
    // Every case has its row; the tests hold the table to that.
    if (kind == kinds.cend()) {
        // The message gives the case both as an integer and as its raw text, so the log shows
        // which row is missing.
        qFatal("No custom-action kind row for case %d (%s)", static_cast<int>(type), qPrintable(rawValue(type)));
    }
    // This is a reference into the static table and stays valid for the program's lifetime.
    return *kind;
}

} // namespace varnulo
