#pragma once

#include "SpaceInventory/SkyLightDisplaySpaces.h"

#include <QStringList>

namespace varnulo {

// The window server's Space layout. Main thread only.
class SkyLightClientProviding {
public:
    virtual ~SkyLightClientProviding() = default;
    // The pieces that failed to load, in a fixed order; empty when everything loaded.
    virtual QStringList failedSymbols() const = 0;
    // Throws SkyLightClientError (or another Error for a failed read).
    virtual std::optional<QString> activeMenuBarDisplayIdentifier() = 0;
    // Throws SkyLightClientError (or another Error for a failed read).
    virtual QList<SkyLightDisplaySpaces> managedDisplaySpaces() = 0;
};

} // namespace varnulo
