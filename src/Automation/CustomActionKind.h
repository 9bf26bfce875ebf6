#pragma once

#include "Automation/ToolPaths.h"
#include "Configuration/CustomActionType.h"

#include <QList>
#include <QString>

#include <optional>

namespace varnulo {

// Everything the application knows about one kind of custom action: how it runs its command and
// how the settings window offers and shows it. One row of the table `all()`.
struct CustomActionKind {
    // The settings window's words for the kind, and the editor's rules that follow from it.
    struct SettingsText {
        // The Add Automation menu's item and the type picker's option.
        QString menuTitle;
        QString pickerLabel;
        QString symbol;
        // The label of the command row.
        QString commandLabel;
        // The card's summary line: `emptySummary` while the command has no characters at all,
        // otherwise `summaryLead`, followed by the command when `summaryShowsCommand`.
        QString emptySummary;
        QString summaryLead;
        bool summaryShowsCommand;
        // A new action of the kind.
        QString defaultName;
        QString defaultCommand;
        // Choosing the kind in the type picker puts `defaultCommand` in place of the command.
        bool choosingReplacesCommand;
        // The working directory field is offered; other kinds show a stored one only to clear it.
        bool offersWorkingDirectory;
        // The command is one line (a name), so its box is one line high.
        bool oneLineCommand;

        QString summary(const QString& command) const;
    };

    CustomActionType type;
    // Names the kind where the action itself did not run ("… could not be launched.").
    QString label;
    QString ToolPaths::*program;
    // Comes before the command, the program's only other argument.
    QString firstArgument;
    bool useProcessGroup = false;
    // Replaces "<name> was cancelled." where work may go on outside the application.
    std::optional<QString> cancellationMessage;
    SettingsText settings;

    // Shell command, AppleScript, Shortcut: the order of the menu and the picker. Adding a kind
    // adds a row here.
    static const QList<CustomActionKind>& all();
    static const CustomActionKind& of(CustomActionType type);
};

} // namespace varnulo
