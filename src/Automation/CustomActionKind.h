#pragma once

#include "Automation/ToolPaths.h"
#include "Configuration/CustomActionType.h"

#include <QList>
#include <QString>

#include <optional>

namespace varnulo {

// How one kind of custom action runs its command: the kinds differ only in these.
struct CustomActionKind {
    CustomActionType type;
    // Names the kind where the action itself did not run ("… could not be launched.").
    QString label;
    QString ToolPaths::*program;
    // Comes before the command, the program's only other argument.
    QString firstArgument;
    bool useProcessGroup = false;
    // Replaces "<name> was cancelled." where work may go on outside the application.
    std::optional<QString> cancellationMessage;

    // Shell command, AppleScript, Shortcut.
    static const QList<CustomActionKind>& all();
    static const CustomActionKind& of(CustomActionType type);
};

} // namespace varnulo
