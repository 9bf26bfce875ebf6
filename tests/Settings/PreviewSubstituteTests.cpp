/*
 * Checks the preview substitutes. The configuration store accepts any schema version, keeps its
 * value when an import fails, applies updates without validation and round-trips compact exports.
 * The user settings store keeps out-of-range values. The inventory source reports an underlying
 * failure while empty and its snapshot once filled.
 */
#include "Configuration/ConfigurationCoder.h"
#include "Settings/PreviewConfigurationStore.h"
#include "Settings/PreviewInventorySource.h"
#include "Settings/PreviewUserSettingsStore.h"
#include "SettingsViewModelFixture.h"

namespace varnulo::test {
namespace {

TEST(PreviewConfigurationStoreTests, AcceptsAnySchemaVersionAndKeepsItsValueOnAFailedImport)
{
    PreviewConfigurationStore store(AppConfiguration{1, {desktopOn(QStringLiteral("S1"), 1)}});
    const AppConfiguration before = store.configuration();
    const QByteArray versionSeven = R"({"schemaVersion": 7, "desktops": []})";
    // The preview decodes a version 7 document without rejecting it and returns it, while the
    // stored configuration stays as it was.
    EXPECT_EQ(runTask(store.previewImport(versionSeven)).schemaVersion, 7);
    EXPECT_EQ(store.configuration(), before) << "a preview stores nothing";
    // Input that is not JSON makes the import throw. The load that follows shows the earlier value
    // survived the failed import.
    EXPECT_ANY_THROW(runTask(store.importConfiguration(QByteArray("not json"))));
    EXPECT_EQ(runTask(store.loadConfiguration()), before);
}

TEST(PreviewConfigurationStoreTests, UpdatesWithoutValidationAndRoundTripsExports)
{
    PreviewConfigurationStore store;
    DesktopConfiguration unnamed = desktopOn(QStringLiteral("S1"), 1);
    CustomActionConfiguration action = SettingsViewModel::newCustomAction(CustomActionType::shellCommand);
    action.name.clear();
    // Two copies of one action share an id and both have empty names. The preview update keeps
    // both anyway, which a validating store would refuse.
    unnamed.customActions = {action, action};
    const AppConfiguration updated =
        runTask(store.updateConfiguration([&](AppConfiguration& configuration) { configuration.desktops = {unnamed}; }));
    EXPECT_EQ(updated.desktops.first().customActions.size(), 2) << "duplicate ids and an empty name are kept";

    const QByteArray exported = runTask(store.exportConfiguration());
    // No newline in the output means the export was written compact. Importing it into a fresh
    // store must give back a configuration equal to this store's.
    EXPECT_FALSE(exported.contains('\n')) << "compact";
    PreviewConfigurationStore other;
    EXPECT_EQ(runTask(other.importConfiguration(exported)), store.configuration());
}

TEST(PreviewUserSettingsStoreTests, StoresADelayOutsideTheLimitsUnchanged)
{
    PreviewUserSettingsStore store;
    EXPECT_EQ(store.updateSettings([](UserSettings& settings) { settings.postSwitchDelayMilliseconds = 20000; })
                  .postSwitchDelayMilliseconds,
              20000);
}

TEST(PreviewInventorySourceTests, RefreshGivesTheStoredSnapshotOrAnUnderlyingFailure)
{
    PreviewInventorySource empty;
    const SpaceInventoryCaptureResult failure = runTask(empty.refresh(InventoryRefreshReason::manualRefresh));
    ASSERT_TRUE(failure.isFailure());
    // The empty source fails with the underlying kind and a fixed message, and it has no latest
    // snapshot either.
    EXPECT_EQ(failure.failure()->kind, SpaceInventoryFailureKind::underlying);
    EXPECT_EQ(failure.failure()->message, QStringLiteral("Preview inventory is unavailable."));
    EXPECT_FALSE(empty.latestInventorySnapshot());

    PreviewInventorySource filled(snapshotWithCurrent(QStringLiteral("S1")));
    const SpaceInventoryCaptureResult success = runTask(filled.refresh(InventoryRefreshReason::appLaunch));
    ASSERT_TRUE(success.isSuccess());
    EXPECT_EQ(success.snapshot()->spaces, filled.latestInventorySnapshot()->spaces);
}

} // namespace
} // namespace varnulo::test
