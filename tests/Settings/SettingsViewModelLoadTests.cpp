/*
 * Tests how SettingsViewModel loads, reloads and refreshes. They cover adopting a stored
 * configuration and user settings, the order of handler calls, error texts for failed loads and
 * captures, busy flags under overlapping or throwing operations, permission checks where the
 * newest wins, and opening privacy panes, including when the system cannot open them. To see the
 * model mid-operation, a test sets a substitute's hold flag, starts the operation without awaiting
 * it, then releases gate entries one at a time while waiting on observable state. Error assertions
 * embed the load failure text produced by FailingConfigurationStore.
 */
#include "App/MacOSSystemPermissionChecker.h"
#include "FailingConfigurationStore.h"
#include "Settings/PreviewInventorySource.h"
#include "SettingsViewModelFixture.h"

namespace varnulo::test {
namespace {

using LoadTest = SettingsViewModelTest;

// Builds a capture result that fails, with only the message filled in.
SpaceInventoryCaptureResult captureFailure(const QString& message)
{
    SpaceInventoryFailure failure;
    failure.message = message;
    return SpaceInventoryCaptureResult::failure(failure);
}

TEST_F(LoadTest, LoadAdoptsEverythingAndCallsTheHandlersInOrderBeforeThePermissionCheck)
{
    AppConfiguration configuration;
    configuration.desktops = {desktopOn(QStringLiteral("S1"), 1)};
    UserSettings settings;
    settings.postSwitchDelayMilliseconds = 900;
    settingsStore->saveSettings(settings);
    // Holding the provider parks load() at its permission check, so the assertions below see
    // everything load() did before that point.
    permissions->hold = true;
    SettingsViewModel& vm = makeModel(configuration, false);

    start(vm.load());
    // A call count of 1 shows load() got as far as asking for permissions.
    ASSERT_TRUE(waitUntil([&] { return permissions->calls == 1; }));
    EXPECT_TRUE(vm.isLoading());
    // The configuration handler runs first, then the user settings handler, and both run before
    // any permission answer has arrived.
    EXPECT_EQ(recorder.journal,
              QStringList({QStringLiteral("configurationDidChange"), QStringLiteral("userSettingsDidChange")}));
    EXPECT_EQ(recorder.configurations.last(), configuration);
    EXPECT_EQ(recorder.settings.last(), settings);
    // With no snapshot, nothing is current, so the only desktop is selected as the first row.
    EXPECT_EQ(vm.selectedDesktopID(), configuration.desktops.first().id);

    // Releasing the check lets load() adopt the queued granted summary and clear isLoading.
    permissions->gate.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoading(); }));
    EXPECT_EQ(vm.permissionSummary(), summaryWithAutomation(PermissionStatusState::granted));
}

TEST_F(LoadTest, AFailedLoadSaysSoChangesNothingAndCallsNoHandler)
{
    auto failing = std::make_shared<FailingConfigurationStore>();
    failing->failLoads = true;
    // loadNow is false so the spy below is attached before the only load runs.
    SettingsViewModel& vm = makeModelOver(failing, false);
    QSignalSpy loadingSpy(&vm, &SettingsViewModel::isLoadingChanged);

    runTask(vm.load());

    EXPECT_EQ(vm.errorMessage(),
              QStringLiteral("Settings could not be loaded: Invalid configuration: Custom action names cannot be empty."));
    EXPECT_FALSE(vm.isLoading());
    // isLoading notifies twice, set and then cleared, even though the load failed.
    EXPECT_EQ(loadingSpy.count(), 2);
    EXPECT_TRUE(recorder.journal.isEmpty());
    // A failed load stops before the permission check.
    EXPECT_EQ(permissions->calls, 0);
}

TEST_F(LoadTest, RefreshReloadsAndReportsACaptureFailureAfterwards)
{
    AppConfiguration configuration;
    configuration.desktops = {desktopOn(QStringLiteral("S1"), 1)};
    SettingsViewModel& vm = makeModel(configuration);
    // Drops the entries from the initial load so only the refresh's handler calls remain.
    recorder.journal.clear();
    inventory->result = captureFailure(QStringLiteral("No displays."));

    runTask(vm.refreshInventory(InventoryRefreshReason::manualRefresh));

    // The capture is asked for with the given reason. The configuration is still reloaded and
    // handed to the handler, and the capture failure is shown after that.
    EXPECT_EQ(inventory->reasons, QList<InventoryRefreshReason>{InventoryRefreshReason::manualRefresh});
    EXPECT_EQ(recorder.journal, QStringList{QStringLiteral("configurationDidChange")});
    EXPECT_EQ(vm.errorMessage(), QStringLiteral("Desktop inventory could not be refreshed: No displays."));
    EXPECT_FALSE(vm.isRefreshingInventory());
}

TEST_F(LoadTest, AReloadFailureAfterAFailedCaptureShowsOnlyTheReloadText)
{
    auto failing = std::make_shared<FailingConfigurationStore>();
    SettingsViewModel& vm = makeModelOver(failing);
    // failLoads is turned on only after the first load succeeded, so only the reload inside the
    // refresh fails.
    failing->failLoads = true;
    recorder.journal.clear();
    inventory->result = captureFailure(QStringLiteral("No displays."));

    runTask(vm.refreshInventory(InventoryRefreshReason::manualRefresh));

    // The capture's own message is not kept; the error shows just the reload failure.
    EXPECT_EQ(vm.errorMessage(),
              QStringLiteral("Settings could not be reloaded: Invalid configuration: Custom action names cannot be empty."));
    EXPECT_TRUE(recorder.journal.isEmpty());
    EXPECT_FALSE(vm.isRefreshingInventory());
}

TEST_F(LoadTest, ThePreviewSourceWithoutASnapshotReportsItselfUnavailable)
{
    // The model is built here directly over a PreviewInventorySource that holds no snapshot. No
    // holding wrapper sits in between, and load() is never called.
    memoryStore = std::make_shared<PreviewConfigurationStore>();
    SettingsViewModel vm(memoryStore, settingsStore, std::make_shared<PreviewInventorySource>(), permissions,
                         std::make_shared<PreviewPermissionRequester>(), opener, chooser, recorder.handlers());
    runTask(vm.refreshInventory(InventoryRefreshReason::manualRefresh));
    EXPECT_EQ(vm.errorMessage(),
              QStringLiteral("Desktop inventory could not be refreshed: Preview inventory is unavailable."));
}

TEST_F(LoadTest, OverlappingRefreshesKeepTheFlagUntilTheLastEnds)
{
    SettingsViewModel& vm = makeModel();
    inventory->result = SpaceInventoryCaptureResult::success(snapshotWithCurrent(QStringLiteral("S1")));
    inventory->hold = true;
    QSignalSpy flagSpy(&vm, &SettingsViewModel::isRefreshingInventoryChanged);

    start(vm.refreshInventory(InventoryRefreshReason::manualRefresh));
    start(vm.refreshInventory(InventoryRefreshReason::settingsOpened));
    // Both refreshes are parked at the capture, one gate entry each, before either finishes.
    ASSERT_EQ(inventory->gate.heldCount(), 2u);
    EXPECT_TRUE(vm.isRefreshingInventory());

    inventory->gate.release(0);
    ASSERT_TRUE(waitUntil([&] { return recorder.journal.count(QStringLiteral("configurationDidChange")) == 2; }));
    // Releasing only the first held capture must not clear the flag while the second is still
    // held.
    EXPECT_TRUE(vm.isRefreshingInventory()) << "the second refresh still runs";

    inventory->gate.release(1);
    ASSERT_TRUE(waitUntil([&] { return !vm.isRefreshingInventory(); }));
    // Exactly two notifications across both refreshes: on when the first starts, off when the last
    // ends. The overlap emits nothing in between.
    EXPECT_EQ(flagSpy.count(), 2);
}

TEST_F(LoadTest, TheSelectionIsKeptElseMovesToTheCurrentDesktopElseToTheFirstRow)
{
    const DesktopConfiguration first = desktopOn(QStringLiteral("S1"), 1);
    const DesktopConfiguration second = desktopOn(QStringLiteral("S2"), 2);
    const DesktopConfiguration third = desktopOn(QStringLiteral("S3"), 3);
    AppConfiguration configuration;
    // The list holds the desktops in reverse order. The first row is still S1's desktop, because
    // rows follow their numbered titles, not their list position.
    configuration.desktops = {third, second, first};
    SettingsViewModel& vm = makeModel(configuration);
    EXPECT_EQ(vm.selectedDesktopID(), first.id) << "no current desktop: the first row";

    vm.setSelectedDesktopID(third.id);
    // S2 becomes current on the next refresh, but the explicit selection of the third desktop
    // survives it.
    inventory->snapshot = snapshotWithCurrent(QStringLiteral("S2"));
    runTask(vm.refreshInventory(InventoryRefreshReason::manualRefresh));
    EXPECT_EQ(vm.selectedDesktopID(), third.id) << "an existing selection stays";

    // The stored configuration now lacks the third desktop. On the next refresh the selection
    // moves to the desktop on the current Space, S2.
    memoryStore->saveConfiguration(AppConfiguration{1, {first, second}});
    runTask(vm.refreshInventory(InventoryRefreshReason::manualRefresh));
    EXPECT_EQ(vm.selectedDesktopID(), second.id) << "the selected desktop disappeared: the current one";
}

TEST_F(LoadTest, OfOverlappingPermissionChecksTheNewestWins)
{
    SettingsViewModel& vm = makeModel();
    // The two checks get these answers in turn, so the second, newer check is the one that answers
    // granted.
    permissions->answers = {summaryWithAutomation(PermissionStatusState::missing),
                            summaryWithAutomation(PermissionStatusState::granted)};
    // Counters are reset so the check made by the initial load is not counted.
    permissions->calls = 0;
    permissions->delivered = 0;
    permissions->hold = true;

    start(vm.refreshPermissions());
    start(vm.refreshPermissions());
    // The newer check is released first and its result is adopted. The older one is released
    // afterwards and must not overwrite it.
    permissions->gate.release(1);
    ASSERT_TRUE(waitUntil([&] {
        return vm.permissionSummary() == summaryWithAutomation(PermissionStatusState::granted);
    }));
    permissions->gate.release(0);
    // delivered reaching 2 shows the stale answer did arrive and was dropped.
    ASSERT_TRUE(waitUntil([&] { return permissions->delivered == 2; }));
    EXPECT_EQ(vm.permissionSummary(), summaryWithAutomation(PermissionStatusState::granted));
}

TEST_F(LoadTest, AnAutomationRequestOpensThePrivacyPaneOnlyWhenStillNotGranted)
{
    struct Case {
        PermissionStatusState after;
        int opened;
    };
    // After the request, permissions are checked again. The pane opens only while Automation is
    // still missing or unknown, never once it is granted.
    for (const Case entry : {Case{PermissionStatusState::missing, 1}, Case{PermissionStatusState::unknown, 1},
                             Case{PermissionStatusState::granted, 0}}) {
        SettingsViewModel& vm = makeModel();
        opener->opened.clear();
        permissions->answers = {summaryWithAutomation(entry.after)};
        runTask(vm.requestAutomationPermission());
        ASSERT_EQ(opener->opened.size(), entry.opened);
        if (entry.opened > 0) {
            // The address opened is the Automation privacy pane.
            EXPECT_EQ(opener->opened.first().toString(),
                      QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"));
        }
        EXPECT_FALSE(vm.isRequestingAutomation());
    }
}

// A privacy pane this system cannot open: the window says so and what to do here, and the
// diagnostics log has a warning.
TEST_F(LoadTest, APrivacyPaneThatCannotBeOpenedIsReportedAndLogged)
{
    // Each case opens one pane. Accessibility is a plain call wrapped in a coroutine; Automation
    // goes through the request, which checks permissions first.
    const struct {
        const char* name;
        std::function<QCoro::Task<>(SettingsViewModel&)> open;
        QString lead;
    } cases[] = {
        {"Accessibility", [](SettingsViewModel& vm) -> QCoro::Task<> {
             vm.openAccessibilitySettings();
             co_return;
         },
         QStringLiteral("Accessibility settings could not be opened: ")},
        {"Automation", [](SettingsViewModel& vm) { return vm.requestAutomationPermission(); },
         QStringLiteral("Automation settings could not be opened: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.warnings.clear();
        SettingsViewModel& vm = makeModel();
        permissions->answers = {summaryWithAutomation(PermissionStatusState::missing)};
        // While the opener reports a handler for the address, opening succeeds: no error and no
        // warning.
        opener->handlerTakesAddresses = true;
        runTask(c.open(vm));
        EXPECT_FALSE(vm.errorMessage().has_value());
        EXPECT_TRUE(recorder.warnings.isEmpty());

        // Without such a handler, the error states the cause and ends with the next step, and
        // exactly one warning naming the pane is recorded.
        opener->handlerTakesAddresses = false;
        runTask(c.open(vm));
        ASSERT_TRUE(vm.errorMessage().has_value());
        EXPECT_TRUE(vm.errorMessage()->startsWith(c.lead + QStringLiteral("this system has no such settings page.")));
        EXPECT_TRUE(vm.errorMessage()->endsWith(QStringLiteral("Then choose Check Permissions.")));
        EXPECT_EQ(recorder.warnings, QStringList{QString::fromLatin1(c.name) + QStringLiteral(" settings could not be opened.")});
    }
}

// When a check found what stands in the way (a display that cannot be reached, a helper that
// fails), the explanation of a pane that cannot open names it, for that pane only.
TEST_F(LoadTest, APrivacyPaneThatCannotBeOpenedNamesWhatTheCheckFound)
{
    // Two problems are built through the checker's own helpers, one per pane. Each pane's
    // explanation must quote only its own problem.
    const QString display = QStringLiteral("the X display \u201C:5\u201D cannot be reached.");
    const QString helper = QStringLiteral("osascript: preferences \u201C/x/SimulatedPreferences.json\u201D: not a regular file");
    PermissionSummary both;
    both.accessibility = MacOSSystemPermissionChecker::accessibilityStatusForProblem(display);
    both.automationSystemEvents = MacOSSystemPermissionChecker::automationStatusForProblem(helper);
    PermissionSummary onlyAutomation = both;
    // Accessibility gets a plain missing state with no problem, so its explanation must have no
    // "Right now" sentence and still must not quote the Automation problem.
    onlyAutomation.accessibility = {PermissionStatusState::missing, QStringLiteral("Accessibility state")};
    const struct {
        const char* name;
        PermissionSummary summary;
        std::function<QCoro::Task<>(SettingsViewModel&)> open;
        std::optional<QString> named;
        QString notNamed;
    } cases[] = {
        {"Accessibility", both, [](SettingsViewModel& vm) -> QCoro::Task<> {
             // Accessibility does not check on its own, so the refresh puts the summary carrying
             // the problem into the model before the pane opens. The Automation request checks by
             // itself.
             co_await vm.refreshPermissions();
             vm.openAccessibilitySettings();
         },
         display, helper},
        {"Accessibility without a problem", onlyAutomation, [](SettingsViewModel& vm) -> QCoro::Task<> {
             co_await vm.refreshPermissions();
             vm.openAccessibilitySettings();
         },
         std::nullopt, helper},
        {"Automation", both, [](SettingsViewModel& vm) { return vm.requestAutomationPermission(); }, helper, display},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsViewModel& vm = makeModel();
        permissions->answers = {c.summary};
        opener->handlerTakesAddresses = false;
        runTask(c.open(vm));
        ASSERT_TRUE(vm.errorMessage().has_value());
        if (c.named) {
            EXPECT_TRUE(vm.errorMessage()->contains(QStringLiteral("Right now it does not: ") + *c.named))
                << vm.errorMessage()->toStdString();
        } else {
            EXPECT_FALSE(vm.errorMessage()->contains(QStringLiteral("Right now"))) << vm.errorMessage()->toStdString();
        }
        EXPECT_FALSE(vm.errorMessage()->contains(c.notNamed)) << vm.errorMessage()->toStdString();
    }
}

TEST_F(LoadTest, ASecondAutomationRequestWhileOneRunsDoesNothing)
{
    SettingsViewModel& vm = makeModel();
    // Resetting calls lets the count below show that only the first request reached the provider.
    permissions->calls = 0;
    permissions->hold = true;
    start(vm.requestAutomationPermission());
    ASSERT_TRUE(vm.isRequestingAutomation());
    // The second request returns at once instead of waiting on the held check.
    runTask(vm.requestAutomationPermission());
    EXPECT_EQ(permissions->calls, 1);
    permissions->gate.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !vm.isRequestingAutomation(); }));
}

TEST_F(LoadTest, AThrowingPermissionServiceStillClearsTheBusyFlags)
{
    // A provider whose check always throws, to show that load() and the Automation request clear
    // their busy flags when the check fails.
    class ThrowingProvider : public PermissionStatusProviding {
    public:
        QCoro::Task<PermissionSummary> currentSummary() override
        {
            throw std::runtime_error("provider failed");
            // The co_return makes this function a coroutine, so the exception is stored in the
            // task and raised where the task is awaited, not at the call.
            co_return PermissionSummary{};
        }
    };
    memoryStore = std::make_shared<PreviewConfigurationStore>();
    SettingsViewModel vm(memoryStore, settingsStore, inventory, std::make_shared<ThrowingProvider>(),
                         std::make_shared<PreviewPermissionRequester>(), opener, chooser, recorder.handlers());
    const PermissionSummary before = vm.permissionSummary();
    runTask(vm.load());
    runTask(vm.requestAutomationPermission());
    EXPECT_FALSE(vm.isLoading());
    EXPECT_FALSE(vm.isRequestingAutomation());
    // The summary keeps its initial unchecked value, since no check succeeded.
    EXPECT_EQ(vm.permissionSummary(), before);
}

TEST_F(LoadTest, TheModelMayGoAwayWhileAnOperationWaits)
{
    SettingsViewModel& vm = makeModel();
    inventory->hold = true;
    // The refresh is parked at the capture, and then the model is destroyed while it waits.
    start(vm.refreshInventory(InventoryRefreshReason::manualRefresh));
    const int loadsBefore = store->loadCalls;
    const qsizetype journalBefore = recorder.journal.size();
    model.reset();
    inventory->gate.releaseAll();
    // delivered shows the capture answer still came back. The checks below show that after the
    // model was gone, nothing reloaded the store or called a handler.
    ASSERT_TRUE(waitUntil([&] { return inventory->delivered == 1; }));
    EXPECT_EQ(store->loadCalls, loadsBefore) << "the refresh went on without its model";
    EXPECT_EQ(recorder.journal.size(), journalBefore);
}

} // namespace
} // namespace varnulo::test
