#pragma once

#include "Configuration/CustomActionType.h"

#include <QString>

namespace varnulo {

// An enabled custom action of an import file on a desktop that applies its settings, listed
// before the file replaces the configuration because it will run commands on the next switch.
struct ImportedCustomAction {
    QString desktopTitle;
    QString actionName;
    CustomActionType type = CustomActionType::shellCommand;
    // The command's lines that do something, cut short (see ConfigurationImportSummary).
    QString commandExcerpt;
    // Where and with what environment the command runs, cut short the same way; empty when the
    // action has no working directory or no variables.
    QString workingDirectoryExcerpt;
    QString environmentExcerpt;

    friend bool operator==(const ImportedCustomAction&, const ImportedCustomAction&) = default;
};

} // namespace varnulo
