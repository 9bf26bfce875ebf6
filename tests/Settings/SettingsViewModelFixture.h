/*
 * Shared scaffolding for the SettingsViewModel tests. Free helpers build permission summaries,
 * desktop configurations, Space snapshots and action results. A gtest fixture wires a
 * SettingsViewModel to in-memory and recording substitutes. makeModel puts the given configuration
 * in a PreviewConfigurationStore, wraps that in a HoldingConfigurationStore so a test can hold
 * update replies, and can run load() before returning. The substitutes are created once per test
 * and shared with the model, so a test can steer them (hold flags, queued answers, snapshots)
 * before or after building the model and then read back what they recorded. Each makeModel call
 * replaces both the store and the model.
 */
#pragma once

#include "FakeConfigurationFileChooser.h"
#include "HeldInventorySource.h"
#include "HeldPermissionProvider.h"
#include "HoldingConfigurationStore.h"
#include "Fakes/RecordingUrlOpener.h"
#include "RecordingSettingsHandlers.h"
#include "Settings/PreviewConfigurationStore.h"
#include "Settings/PreviewPermissionRequester.h"
#include "Settings/PreviewUserSettingsStore.h"
#include "Settings/SettingsViewModel.h"
#include "TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace varnulo::test {

// Every helper that takes no display argument uses this one UUID, so desktops, Spaces and the
// snapshot's active and listed display all agree unless a test passes another.
inline const DisplayUUID mainDisplay{QStringLiteral("MAIN-DISPLAY")};

inline PermissionStatus status(PermissionStatusState state, const QString& message)
{
    return PermissionStatus{state, message};
}

// Accessibility is always granted here, so tests that compare summaries differ only in the
// Automation state.
inline PermissionSummary summaryWithAutomation(PermissionStatusState state)
{
    PermissionSummary summary;
    summary.accessibility = status(PermissionStatusState::granted, QStringLiteral("Accessibility access is granted."));
    summary.automationSystemEvents = status(state, QStringLiteral("Automation state"));
    return summary;
}

// Each call generates a new ID, so two calls with the same Space still give distinct desktops. The
// last-seen display is always mainDisplay.
inline DesktopConfiguration desktopOn(const QString& spaceUUID, qint64 order, const QString& name = QString(),
                                      DesktopAvailability availability = DesktopAvailability::live)
{
    DesktopConfiguration desktop;
    desktop.id = DesktopConfigurationID::generate();
    desktop.spaceUUID = SpaceUUID{spaceUUID};
    desktop.lastSeenGlobalOrder = order;
    desktop.lastSeenDisplayUUID = mainDisplay;
    desktop.availability = availability;
    desktop.name = name;
    return desktop;
}

// Display order and global regular-desktop order are set to the same number, which fits an
// inventory with a single display.
inline SpaceSnapshot regularSpace(const QString& uuid, qint64 order, bool current,
                                  const DisplayUUID& display = mainDisplay)
{
    SpaceSnapshot space;
    space.uuid = SpaceUUID{uuid};
    space.displayUUID = display;
    space.kind = SpaceKind::regularDesktop;
    space.displayOrder = order;
    space.globalRegularDesktopOrder = order;
    space.isCurrentForDisplay = current;
    return space;
}

// One main display "Built-in Display" whose current regular Space is `currentSpace`.
inline SpaceInventorySnapshot snapshotWithCurrent(const QString& currentSpace, const QStringList& otherSpaces = {})
{
    SpaceInventorySnapshot snapshot;
    snapshot.capturedAt = QDateTime::currentDateTimeUtc();
    snapshot.activeMenuBarDisplayUUID = mainDisplay;
    snapshot.displays.append(DisplaySnapshot{mainDisplay, QStringLiteral("Built-in Display"), true, true});
    // Orders start at 1 with the current Space and follow the list. For snapshotWithCurrent("S2",
    // {"S1", "S3"}), S2 gets 1, S1 gets 2 and S3 gets 3.
    qint64 order = 1;
    snapshot.spaces.append(regularSpace(currentSpace, order++, true));
    for (const QString& other : otherSpaces) {
        snapshot.spaces.append(regularSpace(other, order++, false));
    }
    return snapshot;
}

// Marks the result as a successful custom action carrying the given standard output. All other
// fields keep their defaults.
inline ActionResult successResult(const QString& output)
{
    ActionResult result;
    result.actionType = ActionType::custom;
    result.status = ActionStatus::success;
    result.standardOutput = output;
    return result;
}

// A view model over in-memory substitutes; the configuration store's update replies can be held.
class SettingsViewModelTest : public ::testing::Test {
protected:
    // Each test starts with one queued answer reporting both permissions granted. Tests that need
    // other states replace answers after this.
    void SetUp() override { permissions->answers = {summaryWithAutomation(PermissionStatusState::granted)}; }

    // Builds the model over `configuration` (stored, not yet loaded) and loads it when asked.
    SettingsViewModel& makeModel(const AppConfiguration& configuration = {}, bool loadNow = true)
    {
        memoryStore = std::make_shared<PreviewConfigurationStore>(configuration);
        return makeModelOver(memoryStore, loadNow);
    }

    // Takes any store, such as a failing one, and gives it a fresh holding wrapper. Reassigning
    // model destroys the previous one. With loadNow, load() goes through runTask before the
    // reference is returned.
    SettingsViewModel& makeModelOver(std::shared_ptr<ConfigurationStoring> inner, bool loadNow = true)
    {
        store = std::make_shared<HoldingConfigurationStore>(std::move(inner));
        std::shared_ptr<UserSettingsStoring> userSettings = settingsStore;
        if (realSettingsStore) {
            userSettings = realSettingsStore;
        }
        model = std::make_unique<SettingsViewModel>(store, userSettings, inventory, permissions,
                                                    std::make_shared<PreviewPermissionRequester>(), opener, chooser,
                                                    recorder.handlers());
        if (loadNow) {
            runTask(model->load());
        }
        return *model;
    }

    // Starts an operation and leaves it running on its own.
    static void start(QCoro::Task<> task) { (void)task; }

    // Set only by makeModel, so tests use it to change what a later reload reads. makeModelOver
    // leaves it as it was.
    std::shared_ptr<PreviewConfigurationStore> memoryStore;
    // The wrapper the model actually talks to. Tests read its loadCalls to see whether a reload
    // happened.
    std::shared_ptr<HoldingConfigurationStore> store;
    std::shared_ptr<PreviewUserSettingsStore> settingsStore = std::make_shared<PreviewUserSettingsStore>();
    // When set, the model keeps its user settings here instead of in `settingsStore`.
    std::shared_ptr<UserSettingsStoring> realSettingsStore;
    std::shared_ptr<HeldInventorySource> inventory = std::make_shared<HeldInventorySource>();
    std::shared_ptr<HeldPermissionProvider> permissions = std::make_shared<HeldPermissionProvider>();
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    std::shared_ptr<FakeConfigurationFileChooser> chooser = std::make_shared<FakeConfigurationFileChooser>();
    // Supplies the model's handlers and records their calls in journal, configurations, settings
    // and warnings. Tests also set its automationUnavailableReason.
    RecordingSettingsHandlers recorder;
    // Owned by the fixture so a test can reset it while an operation is still suspended. makeModel
    // hands out a reference to it.
    std::unique_ptr<SettingsViewModel> model;
};

} // namespace varnulo::test
