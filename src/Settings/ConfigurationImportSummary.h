#pragma once

#include "Configuration/AppConfiguration.h"
#include "Settings/ImportedCustomAction.h"

#include <QList>
#include <QString>

#include <optional>

namespace varnulo {

// What a validated import file holds, shown by the replace confirmation.
struct ConfigurationImportSummary {
    QString sourceName;
    qint64 desktopCount = 0;
    qint64 applySettingsDesktopCount = 0;
    qint64 customActionCount = 0;
    // Every enabled custom action of the file that a switch would run, in file order.
    QList<ImportedCustomAction> enabledCustomActions;

    // Bounds of the list: a file is shown at once however long its names and commands are.
    static constexpr qsizetype listedActionLimit = 20;
    static constexpr qsizetype commandCharacterLimit = 200;
    static constexpr qsizetype commandLineLimit = 5;
    static constexpr qsizetype nameCharacterLimit = 80;

    ConfigurationImportSummary() = default;
    ConfigurationImportSummary(QString sourceName, const AppConfiguration& configuration);

    // "Import <name>? This replaces all current Varnulo settings with <n> Desktop configurations, ..."
    QString confirmationMessage() const;
    // The custom actions that would run, the first `listedActionLimit` of them with an excerpt of
    // their command, or none when the file would run none.
    std::optional<QString> enabledCustomActionsMessage() const;
    // The non-blank lines of a command, at most `commandLineLimit` of them and
    // `commandCharacterLimit` characters ("…" where a line is cut), then "(N more lines)" when
    // lines are left out.
    static QString commandExcerpt(const QString& command);
    // A working directory on one line, at most `commandCharacterLimit` characters.
    static QString workingDirectoryExcerpt(const std::optional<QString>& directory);
    // One "KEY=value" line per variable, within the bounds of a command, then "(N more variables)".
    static QString environmentExcerpt(const QList<CustomActionEnvironmentVariable>& environment);
    // The text on one line: every character a text view would start a new line at is shown as "⏎",
    // every direction control as a mark (IsolatedText).
    static QString oneLine(QString text);
    // Readable name of an action kind.
    static QString kindName(CustomActionType type);

    friend bool operator==(const ConfigurationImportSummary&, const ConfigurationImportSummary&) = default;
};

} // namespace varnulo
