/*
 * Checks SpaceInventoryCoordinator, which takes a capture from an inventory provider and
 * reconciles it through SpaceReconciler against the configuration in a store. It keeps the latest
 * snapshot and reconciliation and logs one diagnostic event per finished refresh. The fixture
 * wires up a fake store that counts loads and updates and can fail or run a hook, a provider that
 * replays scripted results and records the reasons it was asked with, and a recording logger.
 * refresh is run to completion with runTask, while requestRefresh, stop and the periodic timer are
 * driven through the event loop. The last tests use the real ConfigurationStore on files.
 */
#include "Configuration/ConfigurationStore.h"
#include "Fakes/FakeConfigurationStore.h"
#include "Fakes/RecordingDiagnosticsLogger.h"
#include "SpaceInventory/SpaceInventoryCoordinator.h"

#include "SpaceInventoryTestSupport.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace varnulo;
using namespace varnulo::test;
using namespace std::chrono_literals;

namespace {

// The partial UUIDs "a" and "B" are given out of order; the diagnostics context joins them as
// "B,a", upper-case first.
SpaceInventoryFailure failure(SpaceInventoryFailureKind kind, QString message, QMap<QString, QString> raw)
{
    SpaceInventoryFailure value;
    value.kind = kind;
    value.message = std::move(message);
    value.macOSVersion = QStringLiteral("Test OS");
    value.partialPlistKnownSpaceUUIDs = {SpaceUUID{QStringLiteral("a")}, SpaceUUID{QStringLiteral("B")}};
    value.rawDetails = std::move(raw);
    return value;
}

class CoordinatorTest : public ::testing::Test {
protected:
    CoordinatorTest()
    {
        // Built in the constructor body, after the shared fakes below have been initialized,
        // because it takes them as arguments.
        coordinator = std::make_unique<SpaceInventoryCoordinator>(store, provider, SpaceReconciler{}, logger);
    }

    std::shared_ptr<FakeConfigurationStore> store = std::make_shared<FakeConfigurationStore>();
    std::shared_ptr<ScriptedInventoryProvider> provider = std::make_shared<ScriptedInventoryProvider>();
    std::shared_ptr<RecordingDiagnosticsLogger> logger = std::make_shared<RecordingDiagnosticsLogger>();
    std::unique_ptr<SpaceInventoryCoordinator> coordinator;
};

} // namespace

TEST_F(CoordinatorTest, FailedCaptureLogsOneErrorAndTouchesNothing)
{
    // The raw detail "reason" collides with the coordinator's own key, and the expected context
    // shows that the refresh reason wins.
    provider->results = {SpaceInventoryCaptureResult::failure(failure(
        SpaceInventoryFailureKind::symbolLoadFailed, QStringLiteral("gone"), {{QStringLiteral("reason"), QStringLiteral("raw")}}))};
    const auto result = runTask(coordinator->refresh(InventoryRefreshReason::manualRefresh));
    EXPECT_TRUE(result.isFailure());
    EXPECT_FALSE(coordinator->latestInventorySnapshot());
    // A failed capture neither loads nor updates the store, and no snapshot is kept.
    EXPECT_EQ(store->loads + store->updates, 0);
    const auto events = logger->events();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].level, DiagnosticLevel::error);
    EXPECT_EQ(events[0].category, DiagnosticCategory::inventory);
    EXPECT_EQ(events[0].message, QStringLiteral("Inventory capture failed: symbolLoadFailed gone"));
    EXPECT_EQ(events[0].context,
              (QMap<QString, QString>{{QStringLiteral("reason"), QStringLiteral("manualRefresh")},
                                      {QStringLiteral("kind"), QStringLiteral("symbolLoadFailed")},
                                      {QStringLiteral("message"), QStringLiteral("gone")},
                                      {QStringLiteral("macOSVersion"), QStringLiteral("Test OS")},
                                      {QStringLiteral("partialPlistKnownSpaceUUIDs"), QStringLiteral("B,a")}}));
    EXPECT_FALSE(events[0].hasUnspecifiedTimestamp());
}

TEST_F(CoordinatorTest, SuccessfulRefreshReconcilesSavesAndLogs)
{
    // Three spaces on one display against an empty store give three reconciliation changes.
    provider->results = {SpaceInventoryCaptureResult::success(singleDisplaySnapshot(3, 1))};
    const auto result = runTask(coordinator->refresh(InventoryRefreshReason::appLaunch));
    EXPECT_TRUE(result.isSuccess());
    ASSERT_TRUE(coordinator->latestInventorySnapshot());
    EXPECT_EQ(store->stored.desktops.size(), 3);
    ASSERT_TRUE(coordinator->latestReconciliation());
    EXPECT_EQ(coordinator->latestReconciliation()->changes.size(), 3);
    const auto events = logger->events();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].level, DiagnosticLevel::info);
    EXPECT_EQ(events[0].message, QStringLiteral("Inventory refresh completed."));
    EXPECT_EQ(events[0].context, (QMap<QString, QString>{{QStringLiteral("reason"), QStringLiteral("appLaunch")},
                                                          {QStringLiteral("spaces"), QStringLiteral("3")},
                                                          {QStringLiteral("displays"), QStringLiteral("1")},
                                                          {QStringLiteral("reconciliationChanges"), QStringLiteral("3")}}));

    // Unchanged layout: no changes, but the store is updated again.
    runTask(coordinator->refresh(InventoryRefreshReason::periodicRefresh));
    // The second refresh updates the store again even though nothing changed.
    EXPECT_EQ(store->updates, 2);
    EXPECT_EQ(logger->events().last().context.value(QStringLiteral("reconciliationChanges")), QStringLiteral("0"));
}

TEST_F(CoordinatorTest, DegradedCaptureStillSavesAndLogsWarning)
{
    // A degraded capture is handled like a success for the store and the kept snapshot, but it is
    // logged as a warning. Its context merges the failure's raw details, and the refresh reason
    // again overrides the raw "reason".
    provider->results = {SpaceInventoryCaptureResult::degraded(
        singleDisplaySnapshot(0, 0),
        failure(SpaceInventoryFailureKind::noRegularDesktops, QStringLiteral("SkyLight returned no regular Desktop spaces."),
                {{QStringLiteral("reason"), QStringLiteral("other")}, {QStringLiteral("spaceCount"), QStringLiteral("0")}}))};
    runTask(coordinator->refresh(InventoryRefreshReason::screenParametersChanged));
    EXPECT_TRUE(coordinator->latestInventorySnapshot());
    EXPECT_EQ(store->updates, 1);
    const auto event = logger->events().last();
    EXPECT_EQ(event.level, DiagnosticLevel::warning);
    EXPECT_EQ(event.message, QStringLiteral("Inventory refresh completed with degraded data."));
    EXPECT_EQ(event.context.value(QStringLiteral("reason")), QStringLiteral("screenParametersChanged"));
    EXPECT_EQ(event.context.value(QStringLiteral("kind")), QStringLiteral("noRegularDesktops"));
    EXPECT_EQ(event.context.value(QStringLiteral("spaceCount")), QStringLiteral("0"));
    EXPECT_TRUE(event.context.contains(QStringLiteral("macOSVersion")));
    EXPECT_TRUE(event.context.contains(QStringLiteral("message")));
}

TEST_F(CoordinatorTest, SaveOrLoadFailureIsLoggedAndTheCaptureStillReturned)
{
    for (const bool failLoad : {false, true}) {
        SCOPED_TRACE(failLoad ? "load" : "update");
        // The fake store is shared by both rounds, so any failure left over from the previous
        // round is cleared before the first refresh, which must succeed.
        store->failLoadWith.reset();
        store->failUpdateWith.reset();
        provider->results = {SpaceInventoryCaptureResult::success(singleDisplaySnapshot(1, 1))};
        runTask(coordinator->refresh(InventoryRefreshReason::appLaunch));
        const auto before = coordinator->latestReconciliation();
        ASSERT_TRUE(before);

        (failLoad ? store->failLoadWith : store->failUpdateWith) = QStringLiteral("Invalid configuration: broken.");
        provider->results = {SpaceInventoryCaptureResult::success(singleDisplaySnapshot(2, 2))};
        // In one round the store's load fails and in the other its update fails; both must give
        // the same outcome below.
        const auto result = runTask(coordinator->refresh(InventoryRefreshReason::manualRefresh));
        // The refresh still succeeds and keeps the new two-space snapshot, but the reconciliation
        // from the earlier refresh stays the latest one.
        EXPECT_TRUE(result.isSuccess());
        EXPECT_EQ(coordinator->latestInventorySnapshot()->spaces.size(), 2);
        EXPECT_EQ(coordinator->latestReconciliation()->changes, before->changes);
        const auto event = logger->events().last();
        EXPECT_EQ(event.level, DiagnosticLevel::error);
        EXPECT_EQ(event.category, DiagnosticCategory::reconciliation);
        EXPECT_EQ(event.message, QStringLiteral("Inventory reconciliation failed."));
        EXPECT_EQ(event.context, (QMap<QString, QString>{{QStringLiteral("reason"), QStringLiteral("manualRefresh")},
                                                          {QStringLiteral("error"), QStringLiteral("Invalid configuration: broken.")}}));
    }
}

TEST_F(CoordinatorTest, SavedConfigurationIsReconciledAgainstTheStoreAtUpdateTime)
{
    DesktopConfiguration edited;
    edited.id = DesktopConfigurationID::generate();
    edited.spaceUUID = SpaceUUID{QStringLiteral("S1")};
    edited.availability = DesktopAvailability::unavailable;
    edited.name = QStringLiteral("Edited meanwhile");
    // The fake store runs this hook on its stored configuration before applying the coordinator's
    // update, as an edit made between capture and save would.
    store->beforeTransform = [edited](AppConfiguration& configuration) { configuration.desktops.append(edited); };
    provider->results = {SpaceInventoryCaptureResult::success(singleDisplaySnapshot(1, 1))};
    runTask(coordinator->refresh(InventoryRefreshReason::appLaunch));
    // Only one desktop results, and it keeps the edited name while becoming live, so the update
    // matched the existing entry for S1 instead of adding a second.
    ASSERT_EQ(store->stored.desktops.size(), 1);
    EXPECT_EQ(store->stored.desktops[0].name, QStringLiteral("Edited meanwhile"));
    EXPECT_EQ(store->stored.desktops[0].availability, DesktopAvailability::live);
    // The coordinator keeps its own first reconciliation, made before the edit.
    EXPECT_EQ(coordinator->latestReconciliation()->changes,
              QList<ReconciliationChange>{ReconciliationChange::discoveredNewSpace(SpaceUUID{QStringLiteral("S1")})});
}

TEST_F(CoordinatorTest, RequestedRefreshesRunToTheEndEvenWhenReplaced)
{
    // The second request is made before the first has run; both captures still happen, in order,
    // and both save.
    coordinator->requestRefresh(InventoryRefreshReason::settingsOpened);
    coordinator->requestRefresh(InventoryRefreshReason::periodicRefresh);
    ASSERT_TRUE(waitUntil([&] { return logger->events().size() == 2; }));
    EXPECT_EQ(provider->reasons, (QList<InventoryRefreshReason>{InventoryRefreshReason::settingsOpened,
                                                                InventoryRefreshReason::periodicRefresh}));
    EXPECT_EQ(store->updates, 2);
}

// A request whose refresh has not begun when the coordinator is released or stopped (quitting)
// never begins: nothing is captured or saved after that.
TEST_F(CoordinatorTest, APendingRequestOfAReleasedOrStoppedCoordinatorDoesNothing)
{
    const struct {
        const char* name;
        std::function<void(std::unique_ptr<SpaceInventoryCoordinator>&)> end;
    } cases[] = {
        {"released", [](std::unique_ptr<SpaceInventoryCoordinator>& c) { c.reset(); }},
        {"stopped", [](std::unique_ptr<SpaceInventoryCoordinator>& c) { c->stop(); }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // A fresh coordinator is created for each round, because the released case destroys it.
        coordinator = std::make_unique<SpaceInventoryCoordinator>(store, provider, SpaceReconciler{}, logger);
        coordinator->requestRefresh(InventoryRefreshReason::appLaunch);
        entry.end(coordinator);
        // drainEvents processes whatever requestRefresh queued, which must now do nothing.
        ASSERT_TRUE(drainEvents());
        EXPECT_TRUE(provider->reasons.isEmpty());
        EXPECT_TRUE(logger->events().isEmpty());
        EXPECT_EQ(store->updates, 0);
    }
}

TEST_F(CoordinatorTest, PeriodicRefreshTicksAfterTheIntervalAndStopsOnStop)
{
    EXPECT_EQ(SpaceInventoryCoordinator::periodicRefreshInterval, 90s);
    // The default interval is checked first and then shortened, so the ticks come within the
    // test's time limits.
    coordinator->setPeriodicRefreshIntervalForTesting(150ms);
    QElapsedTimer sinceStart;
    sinceStart.start();
    coordinator->startPeriodicRefresh();
    EXPECT_TRUE(coordinator->isPeriodicRefreshRunning());
    // Starting does not refresh at once; the first refresh comes from the first tick.
    EXPECT_TRUE(provider->reasons.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return provider->reasons.size() >= 1; }, 5s));
    // A lower bound only, so a slow machine cannot break it; a coarse timer may fire 5 % early.
    EXPECT_GE(sinceStart.elapsed(), 140) << "the first tick comes one interval after the start";
    EXPECT_EQ(provider->reasons.first(), InventoryRefreshReason::periodicRefresh);
    coordinator->stop();
    EXPECT_FALSE(coordinator->isPeriodicRefreshRunning());
    // Waits until every refresh that has begun has logged, so a refresh already in flight cannot
    // raise the count afterwards.
    ASSERT_TRUE(waitUntil([&] { return logger->events().size() == provider->reasons.size(); }));
    const auto count = provider->reasons.size();
    // Past the next two ticks a running timer would have made.
    ASSERT_TRUE(passTimersDueWithin(400ms));
    EXPECT_EQ(provider->reasons.size(), count);
}

TEST(SpaceInventoryCoordinatorStatics, MessagesAndContexts)
{
    // A success result gets a fixed message.
    EXPECT_EQ(SpaceInventoryCoordinator::captureFailureMessage(SpaceInventoryCaptureResult::success(singleDisplaySnapshot(1, 1))),
              QStringLiteral("Inventory capture succeeded."));
    SpaceInventoryFailure value = failure(SpaceInventoryFailureKind::noDisplays, QStringLiteral("none"), {});
    value.failedSymbols = {QStringLiteral("x"), QStringLiteral("y")};
    // A raw "kind" is overridden by the failure's own kind, and failedSymbols are joined with
    // commas in list order.
    value.rawDetails = {{QStringLiteral("kind"), QStringLiteral("raw")}};
    const auto context = SpaceInventoryCoordinator::failureDiagnosticsContext(value);
    EXPECT_EQ(context.value(QStringLiteral("kind")), QStringLiteral("noDisplays"));
    EXPECT_EQ(context.value(QStringLiteral("failedSymbols")), QStringLiteral("x,y"));
    EXPECT_EQ(context.value(QStringLiteral("partialPlistKnownSpaceUUIDs")), QStringLiteral("B,a"));
    // With no partial UUIDs, the key is left out entirely rather than set to an empty value.
    value.partialPlistKnownSpaceUUIDs.clear();
    EXPECT_FALSE(SpaceInventoryCoordinator::failureDiagnosticsContext(value).contains(QStringLiteral("partialPlistKnownSpaceUUIDs")));
}

TEST(SpaceInventoryCoordinatorWithStore, WritesBothFilesOnEveryRefresh)
{
    QTemporaryDir dir;
    // The Varnulo subdirectory does not exist in the fresh temporary directory, so the first save
    // must create it.
    const QString primary = dir.filePath(QStringLiteral("Varnulo/configuration.json"));
    const QString backup = dir.filePath(QStringLiteral("Varnulo/configuration.backup.json"));
    auto store = std::make_shared<ConfigurationStore>(primary, backup);
    auto provider = std::make_shared<ScriptedInventoryProvider>();
    provider->results = {SpaceInventoryCaptureResult::success(singleDisplaySnapshot(2, 1))};
    auto logger = std::make_shared<RecordingDiagnosticsLogger>();
    SpaceInventoryCoordinator coordinator(store, provider, SpaceReconciler{}, logger);
    runTask(coordinator.refresh(InventoryRefreshReason::appLaunch));
    ASSERT_EQ(runTask(store->loadConfiguration()).desktops.size(), 2);
    ASSERT_TRUE(QFile::exists(primary));
    // Removing the backup and refreshing again shows that every refresh writes the backup as well,
    // not only the first one.
    ASSERT_TRUE(QFile::remove(backup));
    runTask(coordinator.refresh(InventoryRefreshReason::periodicRefresh));
    EXPECT_TRUE(QFile::exists(backup));
    EXPECT_EQ(logger->events().last().message, QStringLiteral("Inventory refresh completed."));
}

// The kept snapshot and the saved configuration must own their data (strings built at run time,
// not literals), independently of the result handed back to the caller.
TEST_F(CoordinatorTest, KeptSnapshotAndSavedConfigurationOutliveTheReturnedResult)
{
    auto snapshot = singleDisplaySnapshot(2, 1);
    // Built at run time: "42" repeated five times is "4242424242", and "7" repeated nine times is
    // "777777777".
    snapshot.activeMenuBarDisplayUUID = DisplayUUID{QString::number(42).repeated(5)};
    snapshot.spaces[0].uuid = SpaceUUID{QString::number(7).repeated(9)};
    provider->results = {SpaceInventoryCaptureResult::success(snapshot)};
    // The local copy is emptied here, and below, the returned result and the provider's copy are
    // released, which leaves only what the coordinator and the store kept.
    snapshot = {};
    {
        const auto result = runTask(coordinator->refresh(InventoryRefreshReason::appLaunch));
        provider->results.clear();
    }
    const auto latest = coordinator->latestInventorySnapshot();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->activeMenuBarDisplayUUID, DisplayUUID{QStringLiteral("4242424242")});
    ASSERT_EQ(store->stored.desktops.size(), 2);
    EXPECT_EQ(store->stored.desktops[0].spaceUUID, SpaceUUID{QStringLiteral("777777777")});
}
