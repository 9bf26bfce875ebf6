#pragma once

#include "Configuration/CustomActionType.h"

#include <QString>

namespace varnulo {

// An enabled custom action of an import file, listed before the file replaces the configuration
// because it will run commands on the next desktop switch.
struct ImportedCustomAction {
    QString desktopTitle;
    QString actionName;
    CustomActionType type = CustomActionType::shellCommand;
    QString commandFirstLine;

    friend bool operator==(const ImportedCustomAction&, const ImportedCustomAction&) = default;
};

} // namespace varnulo
