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
    // Every enabled custom action of the file, in file order.
    QList<ImportedCustomAction> enabledCustomActions;

    ConfigurationImportSummary() = default;
    ConfigurationImportSummary(QString sourceName, const AppConfiguration& configuration);

    // "Import <name>? This replaces all current Varnulo settings with <n> Desktop configurations, ..."
    QString confirmationMessage() const;
    // The enabled custom actions, one line each, or none when the file enables none.
    std::optional<QString> enabledCustomActionsMessage() const;
    // Readable name of an action kind.
    static QString kindName(CustomActionType type);

    friend bool operator==(const ConfigurationImportSummary&, const ConfigurationImportSummary&) = default;
};

} // namespace varnulo
