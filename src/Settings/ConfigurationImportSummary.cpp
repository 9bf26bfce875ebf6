#include "Settings/ConfigurationImportSummary.h"

#include "Settings/DesktopSidebarRow.h"

#include <QRegularExpression>
#include <QStringList>

namespace varnulo {
namespace {

QString firstLine(const QString& command)
{
    const QString trimmed = command.trimmed();
    const qsizetype end = trimmed.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
    return end < 0 ? trimmed : trimmed.left(end).trimmed();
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
        for (const CustomActionConfiguration& action : desktop.customActions) {
            if (action.isEnabled) {
                enabledCustomActions.append(
                    ImportedCustomAction{DesktopSidebarRow::titleFor(desktop), action.name, action.type,
                                         firstLine(action.command)});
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
    for (const ImportedCustomAction& action : enabledCustomActions) {
        lines.append(QStringLiteral("• %1 — %2 (%3): %4")
                         .arg(action.desktopTitle, action.actionName, kindName(action.type), action.commandFirstLine));
    }
    return lines.join(QLatin1Char('\n'));
}

QString ConfigurationImportSummary::kindName(CustomActionType type)
{
    switch (type) {
    case CustomActionType::shellCommand:
        return QStringLiteral("Shell command");
    case CustomActionType::appleScript:
        return QStringLiteral("AppleScript");
    case CustomActionType::shortcut:
        return QStringLiteral("Shortcut");
    }
    return QString();
}

} // namespace varnulo
