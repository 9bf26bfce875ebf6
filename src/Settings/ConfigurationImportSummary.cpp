/*
 * Builds the counts and texts of the import confirmation from a configuration. The constructor
 * counts every desktop and custom action. For desktops in applySettings mode only, it keeps each
 * enabled action with its desktop title, name, type and excerpts of its command, working directory
 * and environment. The excerpt helpers bound each text by lines and characters and pass each piece
 * through oneLine, so line breaks and direction controls show as marks.
 * enabledCustomActionsMessage then lays the kept actions out as an indented list.
 */
#include "Settings/ConfigurationImportSummary.h"

#include "Automation/CustomActionKind.h"
#include "Settings/DesktopSidebarRow.h"
#include "Support/IsolatedText.h"
#include "Support/PlainText.h"

#include <QRegularExpression>
#include <QStringList>

namespace varnulo {
namespace {

// One line, at most `limit` characters: a name never pushes the command out of sight.
QString shortName(QString text, qsizetype limit)
{
    // Runs of CR, LF and tab become one space before oneLine, so a name's breaks read as spaces
    // rather than marks. Example: "a\r\n\tb" becomes "a b".
    text.replace(QRegularExpression(QStringLiteral("[\\r\\n\\t]+")), QStringLiteral(" "));
    text = ConfigurationImportSummary::oneLine(text.trimmed());
    // Example with limit 80: a 100-character name keeps its first 80, loses any trailing spaces,
    // then gets "…".
    if (text.size() > limit) {
        text = text.left(limit).trimmed() + QStringLiteral("…");
    }
    // Isolated: a right-to-left name cannot move the words after it.
    return IsolatedText::of(text);
}

} // namespace

ConfigurationImportSummary::ConfigurationImportSummary(QString name, const AppConfiguration& configuration)
    : sourceName(std::move(name)), desktopCount(configuration.desktops.size())
{
    for (const DesktopConfiguration& desktop : configuration.desktops) {
        if (desktop.mode == DesktopMode::applySettings) {
            ++applySettingsDesktopCount;
        }
        // customActionCount includes every desktop's actions, enabled or not. Only the list below
        // is limited to actions that would run.
        customActionCount += desktop.customActions.size();
        if (desktop.mode != DesktopMode::applySettings) {
            continue;
        }
        for (const CustomActionConfiguration& action : desktop.customActions) {
            if (action.isEnabled) {
                enabledCustomActions.append(ImportedCustomAction{shortName(DesktopSidebarRow::titleFor(desktop), nameCharacterLimit),
                                                                 shortName(action.name, nameCharacterLimit), action.type,
                                                                 commandExcerpt(action.command),
                                                                 workingDirectoryExcerpt(action.workingDirectory),
                                                                 environmentExcerpt(action.environment)});
            }
        }
    }
}

QString ConfigurationImportSummary::confirmationMessage() const
{
    return QStringLiteral("Import %1? This replaces all current Varnulo settings with %2 Desktop configurations, "
                          "%3 configured to apply settings, and %4 custom actions.")
        .arg(sourceName, QString::number(desktopCount), QString::number(applySettingsDesktopCount),
             QString::number(customActionCount));
}

std::optional<QString> ConfigurationImportSummary::enabledCustomActionsMessage() const
{
    if (enabledCustomActions.isEmpty()) {
        return std::nullopt;
    }
    QStringList lines{QStringLiteral("These enabled custom actions will run their commands on the next desktop switch:")};
    // Where and with what an action runs comes before its command, each on lines of its own: what
    // a command's further lines may say comes after "Command:", and reads as part of it.
    const auto indented = [](QString text) { return text.replace(QLatin1Char('\n'), QStringLiteral("\n        ")); };
    // Only the first listedActionLimit actions are written. With 23 enabled, 20 are listed and
    // "and 3 more" follows.
    for (const ImportedCustomAction& action : enabledCustomActions.mid(0, listedActionLimit)) {
        lines.append(QStringLiteral("• %1 — %2 (%3)").arg(action.desktopTitle, action.actionName, kindName(action.type)));
        if (!action.workingDirectoryExcerpt.isEmpty()) {
            lines.append(QStringLiteral("    Working directory: ") + action.workingDirectoryExcerpt);
        }
        if (!action.environmentExcerpt.isEmpty()) {
            lines.append(QStringLiteral("    Environment: ") + indented(action.environmentExcerpt));
        }
        lines.append(QStringLiteral("    Command: ") + indented(action.commandExcerpt));
    }
    if (enabledCustomActions.size() > listedActionLimit) {
        lines.append(QStringLiteral("and %1 more").arg(enabledCustomActions.size() - listedActionLimit));
    }
    return lines.join(QLatin1Char('\n'));
}

QString ConfigurationImportSummary::commandExcerpt(const QString& command)
{
    // Blank lines run nothing; listing them could push a later line out of sight.
    QStringList lines = command.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")));
    // Blank lines are dropped before anything is counted, so they count neither against the line
    // limit nor in the "more lines" note.
    lines.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
    QStringList shown;
    qsizetype characters = 0;
    for (const QString& line : lines) {
        // Stops once commandLineLimit lines are shown or the character budget is used up.
        if (shown.size() == commandLineLimit || characters >= commandCharacterLimit) {
            break;
        }
        const QString trimmed = oneLine(line.trimmed());
        // Each line gets only what is left of the shared budget. With lines of 150 and 120
        // characters, the second is cut to the 50 left, and the total 270 then ends the loop.
        shown.append(shortenedText(trimmed, commandCharacterLimit - characters));
        characters += trimmed.size();
    }
    QString excerpt = shown.join(QLatin1Char('\n'));
    // Counts every non-blank line not shown, including those after the budget ran out.
    const qsizetype left = lines.size() - shown.size();
    if (left > 0) {
        excerpt += left == 1 ? QStringLiteral(" (1 more line)") : QStringLiteral(" (%1 more lines)").arg(left);
    }
    return excerpt;
}

QString ConfigurationImportSummary::workingDirectoryExcerpt(const std::optional<QString>& directory)
{
    // A missing directory gives an empty string, and the message then leaves out the
    // working-directory line.
    return directory ? shortenedText(oneLine(*directory), commandCharacterLimit) : QString();
}

QString ConfigurationImportSummary::environmentExcerpt(const QList<CustomActionEnvironmentVariable>& environment)
{
    QStringList shown;
    qsizetype characters = 0;
    for (const CustomActionEnvironmentVariable& variable : environment) {
        if (shown.size() == commandLineLimit || characters >= commandCharacterLimit) {
            break;
        }
        // Key and value are joined before oneLine, so a line break inside a value shows as a mark
        // and cannot start a line of its own.
        const QString line = oneLine(variable.key + QLatin1Char('=') + variable.value);
        shown.append(shortenedText(line, commandCharacterLimit - characters));
        characters += line.size();
    }
    QString excerpt = shown.join(QLatin1Char('\n'));
    // Counts every variable not shown. Example: 7 variables with 5 shown gives " (2 more
    // variables)".
    const qsizetype left = environment.size() - shown.size();
    if (left > 0) {
        excerpt += left == 1 ? QStringLiteral(" (1 more variable)") : QStringLiteral(" (%1 more variables)").arg(left);
    }
    return excerpt;
}

QString ConfigurationImportSummary::oneLine(QString text)
{
    // Direction controls are shown too: one could make the rest of a line read reversed.
    return IsolatedText::withVisibleControls(IsolatedText::withVisibleLineBreaks(std::move(text)));
}

QString ConfigurationImportSummary::kindName(CustomActionType type)
{
    return CustomActionKind::of(type).label;
}

} // namespace varnulo
