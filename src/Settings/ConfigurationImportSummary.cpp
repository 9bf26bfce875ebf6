#include "Settings/ConfigurationImportSummary.h"

#include "Automation/CustomActionKind.h"
#include "Settings/DesktopSidebarRow.h"

#include <QRegularExpression>
#include <QStringList>

namespace varnulo {
namespace {

// One line, at most `limit` characters: a name never pushes the command out of sight.
QString shortName(QString text, qsizetype limit)
{
    text.replace(QRegularExpression(QStringLiteral("[\\r\\n\\t]+")), QStringLiteral(" "));
    text = text.trimmed();
    if (text.size() > limit) {
        text = text.left(limit).trimmed() + QStringLiteral("…");
    }
    return text;
}

} // namespace

ConfigurationImportSummary::ConfigurationImportSummary(QString name, const AppConfiguration& configuration)
    : sourceName(std::move(name)), desktopCount(configuration.desktops.size())
{
    for (const DesktopConfiguration& desktop : configuration.desktops) {
        if (desktop.mode == DesktopMode::applySettings) {
            ++applySettingsDesktopCount;
        }
        customActionCount += desktop.customActions.size();
        if (desktop.mode != DesktopMode::applySettings) {
            continue;
        }
        for (const CustomActionConfiguration& action : desktop.customActions) {
            if (action.isEnabled) {
                enabledCustomActions.append(ImportedCustomAction{shortName(DesktopSidebarRow::titleFor(desktop), nameCharacterLimit),
                                                                 shortName(action.name, nameCharacterLimit), action.type,
                                                                 commandExcerpt(action.command)});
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
    for (const ImportedCustomAction& action : enabledCustomActions.mid(0, listedActionLimit)) {
        // Further lines of a command sit under its first, indented.
        QString command = action.commandExcerpt;
        command.replace(QLatin1Char('\n'), QStringLiteral("\n    "));
        lines.append(QStringLiteral("• %1 — %2 (%3): %4")
                         .arg(action.desktopTitle, action.actionName, kindName(action.type), command));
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
    lines.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
    QStringList shown;
    qsizetype characters = 0;
    for (const QString& line : lines) {
        if (shown.size() == commandLineLimit || characters >= commandCharacterLimit) {
            break;
        }
        const QString trimmed = line.trimmed();
        const qsizetype room = commandCharacterLimit - characters;
        if (trimmed.size() > room) {
            shown.append(trimmed.left(room) + QStringLiteral("…"));
        } else {
            shown.append(trimmed);
        }
        characters += trimmed.size();
    }
    QString excerpt = shown.join(QLatin1Char('\n'));
    const qsizetype left = lines.size() - shown.size();
    if (left > 0) {
        excerpt += left == 1 ? QStringLiteral(" (1 more line)") : QStringLiteral(" (%1 more lines)").arg(left);
    }
    return excerpt;
}

QString ConfigurationImportSummary::kindName(CustomActionType type)
{
    return CustomActionKind::of(type).label;
}

} // namespace varnulo
