/*
 * Builds one inventory snapshot per capture from three sources: the plist reader's Space
 * identities, the display provider's screen list and the SkyLight client's per-display Space
 * layout. capture reads the identities and the menu-bar display, then the screens, then the server
 * layout. It returns a failure when there are no screens or the server read throws. Otherwise it
 * adds displays known only to the server, numbers the regular desktops, and gives UUID-less Spaces
 * a plist-paired or synthetic identity. A capture with no regular desktop is returned as degraded
 * with its snapshot. syntheticManagedNumbers reads those synthetic identities back out of a
 * configuration.
 */
#include "SpaceInventory/SpaceInventoryService.h"

#include "SpaceInventory/DisplayInventoryProvider.h"
#include "SpaceInventory/SkyLightClientError.h"
#include "SpaceInventory/SpacePlistReader.h"

#include <QSysInfo>

namespace varnulo {

// Null collaborators are replaced here, once, so capture never has to check them again.
SpaceInventoryService::SpaceInventoryService(std::shared_ptr<SkyLightClientProviding> skyLightClient,
                                             std::shared_ptr<SpacePlistReading> plistReader,
                                             std::shared_ptr<DisplayInventoryProviding> displayProvider,
                                             VersionSource operatingSystemVersion)
    : m_skyLightClient(std::move(skyLightClient))
    , m_plistReader(plistReader ? std::move(plistReader)
                                : std::make_shared<SpacePlistReader>(SpacePlistReader::defaultPlistPath()))
    , m_displayProvider(displayProvider ? std::move(displayProvider) : std::make_shared<DisplayInventoryProvider>())
    , m_operatingSystemVersion(operatingSystemVersion ? std::move(operatingSystemVersion) : defaultOperatingSystemVersion)
{
}

QString SpaceInventoryService::defaultOperatingSystemVersion()
{
    // Gives "<pretty product name> (<kernel type> <kernel version>)", using Qt's QSysInfo values.
    return QStringLiteral("%1 (%2 %3)").arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion());
}

SpaceUUID SpaceInventoryService::syntheticSpaceUUID(ManagedSpaceID managedSpaceID)
{
    // Example: managed ID 42 gives "managed-space:42".
    return SpaceUUID{QStringLiteral("managed-space:") + QString::number(managedSpaceID.rawValue)};
}

QSet<quint64> SpaceInventoryService::syntheticManagedNumbers(const AppConfiguration& configuration)
{
    static const QString prefix = QStringLiteral("managed-space:");
    QSet<quint64> numbers;
    for (const DesktopConfiguration& desktop : configuration.desktops) {
        if (!desktop.spaceUUID || !desktop.spaceUUID->rawValue.startsWith(prefix)) {
            continue;
        }
        const QStringView digits = QStringView(desktop.spaceUUID->rawValue).mid(prefix.size());
        bool ok = false;
        const quint64 number = digits.toULongLong(&ok);
        // Only the form syntheticSpaceUUID writes.
        if (ok && number != 0 && QString::number(number) == digits) {
            numbers.insert(number);
        }
    }
    return numbers;
}

QCoro::Task<SpaceInventoryCaptureResult> SpaceInventoryService::captureInventory(InventoryRefreshReason reason)
{
    // Runs on the caller's (main) thread to the end without pausing.
    co_return capture(reason);
}

SpaceInventoryCaptureResult SpaceInventoryService::capture(InventoryRefreshReason reason)
{
    // One read of the preferences gives both halves.
    const SpacePlistReading::Identities identities = m_plistReader->spaceIdentities();
    const QSet<SpaceUUID>& known = identities.knownSpaceUUIDs;
    const QHash<ManagedSpaceID, SpaceUUID>& pairs = identities.spaceUUIDsByManagedSpaceID;

    std::optional<DisplayUUID> menuBarDisplay;
    try {
        // Asked before the screen list, so each display can be flagged as the menu-bar display.
        if (const auto identifier = m_skyLightClient->activeMenuBarDisplayIdentifier()) {
            menuBarDisplay = DisplayUUID{*identifier};
        }
    } catch (...) {
        // An unreadable menu-bar display only leaves it unknown.
    }

    // Every failure from this capture carries the OS version, the plist-known UUIDs and the
    // refresh reason under "reason".
    auto makeFailure = [&](SpaceInventoryFailureKind kind, QString message, QStringList failedSymbols) {
        SpaceInventoryFailure failure;
        failure.kind = kind;
        failure.message = std::move(message);
        failure.macOSVersion = m_operatingSystemVersion();
        failure.failedSymbols = std::move(failedSymbols);
        failure.partialPlistKnownSpaceUUIDs = known;
        failure.rawDetails.insert(QStringLiteral("reason"), rawValue(reason));
        return failure;
    };

    QList<DisplaySnapshot> displays = m_displayProvider->displaySnapshots(menuBarDisplay);
    // Returns before SkyLight is asked; a capture with no screens gives no snapshot at all.
    if (displays.isEmpty()) {
        return SpaceInventoryCaptureResult::failure(makeFailure(
            SpaceInventoryFailureKind::noDisplays, QStringLiteral("No displays were available from AppKit/CoreGraphics."), {}));
    }

    QList<SkyLightDisplaySpaces> serverDisplays;
    try {
        serverDisplays = m_skyLightClient->managedDisplaySpaces();
    } catch (const SkyLightClientError& error) {
        // Only invalidPayload is a schema mismatch; every other SkyLightClientError kind is
        // reported as symbolLoadFailed.
        const auto kind = error.kind() == SkyLightClientError::Kind::invalidPayload
                              ? SpaceInventoryFailureKind::skyLightSchemaMismatch
                              : SpaceInventoryFailureKind::symbolLoadFailed;
        return SpaceInventoryCaptureResult::failure(makeFailure(kind, error.message(), m_skyLightClient->failedSymbols()));
    } catch (...) {
        return SpaceInventoryCaptureResult::failure(makeFailure(
            SpaceInventoryFailureKind::underlying, describeCurrentException(), m_skyLightClient->failedSymbols()));
    }

    QSet<DisplayUUID> screenDisplays;
    for (const auto& display : displays) {
        screenDisplays.insert(display.uuid);
    }
    // Example: the screens list D1 and the server lists D1 and D2, so D2 is appended as not main
    // and without a name, and flagged as the menu-bar display only if it matches.
    for (const auto& serverDisplay : serverDisplays) {
        if (screenDisplays.contains(serverDisplay.displayIdentifier)) {
            continue;
        }
        DisplaySnapshot display;
        display.uuid = serverDisplay.displayIdentifier;
        display.isMain = false;
        display.isActiveMenuBarDisplay = menuBarDisplay && *menuBarDisplay == serverDisplay.displayIdentifier;
        displays.append(display);
    }

    QList<SpaceSnapshot> spaces;
    qint64 regularDesktops = 0;
    for (const auto& serverDisplay : serverDisplays) {
        for (const auto& serverSpace : serverDisplay.spaces) {
            SpaceSnapshot space;
            // Managed IDs are compared first; UUIDs are compared only when a managed ID is missing
            // on either side. With neither pair, the flag keeps its default.
            if (serverSpace.managedSpaceID && serverDisplay.currentManagedSpaceID) {
                space.isCurrentForDisplay = *serverSpace.managedSpaceID == *serverDisplay.currentManagedSpaceID;
            } else if (serverSpace.uuid && serverDisplay.currentSpaceUUID) {
                space.isCurrentForDisplay = *serverSpace.uuid == *serverDisplay.currentSpaceUUID;
            }
            if (serverSpace.kind == SpaceKind::regularDesktop) {
                // Counted across all displays in server order, starting at 1: regular, fullscreen,
                // regular on D1, then regular on D2, gives 1, none, 2, 3.
                space.globalRegularDesktopOrder = ++regularDesktops;
            }
            // Precedence is the server's UUID, then the plist pairing, then a synthetic UUID, and
            // the synthetic one only for regular desktops; other kinds with neither source stay
            // without a UUID.
            if (serverSpace.uuid) {
                space.uuid = serverSpace.uuid;
            } else if (serverSpace.managedSpaceID) {
                if (const auto paired = pairs.constFind(*serverSpace.managedSpaceID); paired != pairs.constEnd()) {
                    space.uuid = *paired;
                } else if (serverSpace.kind == SpaceKind::regularDesktop) {
                    space.uuid = syntheticSpaceUUID(*serverSpace.managedSpaceID);
                }
            }
            space.managedSpaceID = serverSpace.managedSpaceID;
            space.kind = serverSpace.kind;
            space.displayOrder = serverSpace.displayOrder;
            space.displayUUID = serverDisplay.displayIdentifier;
            spaces.append(space);
        }
    }

    SpaceInventorySnapshot snapshot;
    snapshot.capturedAt = QDateTime::currentDateTimeUtc();
    snapshot.screensHaveSeparateSpaces = m_displayProvider->screensHaveSeparateSpaces();
    snapshot.activeMenuBarDisplayUUID = menuBarDisplay;
    snapshot.displays = std::move(displays);
    snapshot.spaces = std::move(spaces);
    snapshot.plistKnownSpaceUUIDs = known;

    // Zero regular desktops still returns the snapshot, as degraded, and records how many Spaces
    // it held.
    if (regularDesktops > 0) {
        return SpaceInventoryCaptureResult::success(std::move(snapshot));
    }
    SpaceInventoryFailure failure = makeFailure(SpaceInventoryFailureKind::noRegularDesktops,
                                                QStringLiteral("SkyLight returned no regular Desktop spaces."), {});
    failure.rawDetails.insert(QStringLiteral("spaceCount"), QString::number(snapshot.spaces.size()));
    return SpaceInventoryCaptureResult::degraded(std::move(snapshot), std::move(failure));
}

} // namespace varnulo
