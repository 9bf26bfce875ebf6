#pragma once

#include "Configuration/AppConfiguration.h"
#include "SpaceInventory/DisplayInventoryProviding.h"
#include "SpaceInventory/SkyLightClientProviding.h"
#include "SpaceInventory/SpaceInventoryProviding.h"
#include "SpaceInventory/SpacePlistReading.h"

#include <QSet>

#include <functional>
#include <memory>

namespace varnulo {

// Makes one snapshot out of the Spaces preferences, the screen list and the window server's layout.
// Keeps no state between captures and logs nothing. Main thread only.
class SpaceInventoryService : public SpaceInventoryProviding {
public:
    using VersionSource = std::function<QString()>;

    // The window server's client is the platform's and must be given; a missing plist reader or
    // display provider is replaced by its default (SpacePlistReader on the home folder's
    // preferences file, DisplayInventoryProvider).
    explicit SpaceInventoryService(std::shared_ptr<SkyLightClientProviding> skyLightClient,
                                   std::shared_ptr<SpacePlistReading> plistReader = nullptr,
                                   std::shared_ptr<DisplayInventoryProviding> displayProvider = nullptr,
                                   VersionSource operatingSystemVersion = nullptr);

    QCoro::Task<SpaceInventoryCaptureResult> captureInventory(InventoryRefreshReason reason) override;
    // The whole capture, without pausing.
    SpaceInventoryCaptureResult capture(InventoryRefreshReason reason);

    static QString defaultOperatingSystemVersion();
    static SpaceUUID syntheticSpaceUUID(ManagedSpaceID managedSpaceID);
    // The managed numbers behind the configuration's synthetic identities, live or not.
    static QSet<quint64> syntheticManagedNumbers(const AppConfiguration& configuration);

private:
    std::shared_ptr<SkyLightClientProviding> m_skyLightClient;
    std::shared_ptr<SpacePlistReading> m_plistReader;
    std::shared_ptr<DisplayInventoryProviding> m_displayProvider;
    VersionSource m_operatingSystemVersion;
};

} // namespace varnulo
