#include "Automation/CustomActionKind.h"

#include <algorithm>

namespace varnulo {

const QList<CustomActionKind>& CustomActionKind::all()
{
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
        },
        {
            .type = CustomActionType::appleScript,
            .label = QStringLiteral("AppleScript"),
            .program = &ToolPaths::osascript,
            .firstArgument = QStringLiteral("-e"),
            .cancellationMessage = QStringLiteral(
                "AppleScript cancellation was requested. Work already handed to macOS may continue outside Varnulo."),
        },
        {
            .type = CustomActionType::shortcut,
            .label = QStringLiteral("Shortcut"),
            .program = &ToolPaths::shortcuts,
            .firstArgument = QStringLiteral("run"),
            .cancellationMessage = QStringLiteral(
                "Shortcut cancellation was requested. Work already handed to Shortcuts may continue outside Varnulo."),
        },
    };
    return kinds;
}

const CustomActionKind& CustomActionKind::of(CustomActionType type)
{
    const QList<CustomActionKind>& kinds = all();
    const auto kind = std::find_if(kinds.cbegin(), kinds.cend(), [type](const CustomActionKind& row) {
        return row.type == type;
    });
    // Every case has its row; the tests hold the table to that.
    if (kind == kinds.cend()) {
        qFatal("No custom-action kind row for case %d", static_cast<int>(type));
    }
    return *kind;
}

} // namespace varnulo
