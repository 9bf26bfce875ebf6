/*
 * Builds the shared input for the settings benchmarks. configurationOf makes a given number of
 * desktops on one display, each with a given number of shell actions created through
 * SettingsViewModel::newCustomAction. snapshotFor lists one regular-desktop Space per configured
 * desktop, on that same display and in configuration order.
 */
#pragma once

// The configuration the settings benchmarks open: many desktops with many custom actions, and a
// snapshot of them in which the third is the current one (every seventh desktop is unavailable).
#include "Configuration/AppConfiguration.h"
#include "Settings/SettingsViewModel.h"
#include "SpaceInventory/SpaceInventorySnapshot.h"
#include "Support/UuidText.h"

namespace varnulo::bench {

inline const DisplayUUID display{QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230")};

inline AppConfiguration configurationOf(int desktops, int actionsPerDesktop)
{
    AppConfiguration configuration;
    for (int d = 0; d < desktops; ++d) {
        DesktopConfiguration desktop;
        desktop.id = DesktopConfigurationID::generate();
        desktop.spaceUUID = SpaceUUID{uuidText(QUuid::createUuid())};
        desktop.lastSeenDisplayUUID = display;
        desktop.lastSeenGlobalOrder = d + 1;
        // Indexes 0, 7, 14 and so on are unavailable, so the first desktop is always among them.
        desktop.availability = d % 7 == 0 ? DesktopAvailability::unavailable : DesktopAvailability::live;
        // Names count down, e.g. with 200 desktops the first is "Project 200" and the last
        // "Project 1".
        desktop.name = QStringLiteral("Project %1").arg(desktops - d);
        desktop.mode = DesktopMode::applySettings;
        for (int a = 0; a < actionsPerDesktop; ++a) {
            CustomActionConfiguration action = SettingsViewModel::newCustomAction(CustomActionType::shellCommand);
            action.name = QStringLiteral("Action %1").arg(a + 1);
            action.command = QStringLiteral("open -a \"Notes\" --args --profile work-%1").arg(a);
            action.environment = {{QUuid::createUuid(), QStringLiteral("MODE"), QStringLiteral("work")}};
            desktop.customActions.append(action);
        }
        configuration.desktops.append(desktop);
    }
    return configuration;
}

inline SpaceInventorySnapshot snapshotFor(const AppConfiguration& configuration)
{
    SpaceInventorySnapshot snapshot;
    snapshot.activeMenuBarDisplayUUID = display;
    snapshot.displays.append(DisplaySnapshot{display, QStringLiteral("Built-in Display"), true, true});
    // Orders start at 1, so the desktop at index 2 is the current one on the display.
    qint64 order = 1;
    for (const DesktopConfiguration& desktop : configuration.desktops) {
        SpaceSnapshot space;
        // Each Space reuses its desktop's UUID, so the snapshot matches the configuration one to
        // one.
        space.uuid = desktop.spaceUUID;
        space.displayUUID = display;
        space.kind = SpaceKind::regularDesktop;
        space.displayOrder = order;
        space.globalRegularDesktopOrder = order;
        space.isCurrentForDisplay = order == 3;
        snapshot.spaces.append(space);
        ++order;
    }
    return snapshot;
}

} // namespace varnulo::bench
