/*
 * Tests the view model's editing commands over an in-memory store whose update replies are held
 * until the test releases them. An edit changes the window's copy at once (copying settings waits
 * for the reply) and is sent to the store as an update. A reply is adopted, and only then reported
 * to the shell, when no later update is still in flight. A command that names something already
 * gone fails before reaching the store, while a refused update sets an error that starts with the
 * command's own lead and takes the store's configuration back. Further tests cover new-action
 * defaults, moving, copying, variables, timeout checks, built-in behaviours, the user-settings
 * limits, test runs and applying a desktop.
 */
#include "FailingConfigurationStore.h"
#include "SettingsViewModelFixture.h"

#include "Automation/BuiltInBehaviours.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace varnulo::test {
namespace {

// Keeps the desktop it built, so ids stay known after the model's copy has been edited.
class EditTest : public SettingsViewModelTest {
protected:
    // One desktop with two custom actions, the first with one variable "PATH_EXTRA".
    SettingsViewModel& makeEditableModel()
    {
        // One desktop holding two custom actions, the first of them with one variable
        // "PATH_EXTRA".
        desktop = desktopOn(QStringLiteral("S1"), 1, QStringLiteral("Mail"));
        CustomActionConfiguration first = SettingsViewModel::newCustomAction(CustomActionType::shellCommand);
        first.environment.append(CustomActionEnvironmentVariable{QUuid::createUuid(), QStringLiteral("PATH_EXTRA"), {}});
        desktop.customActions = {first, SettingsViewModel::newCustomAction(CustomActionType::shortcut)};
        AppConfiguration configuration;
        configuration.desktops = {desktop};
        return makeModel(configuration);
    }

    // heldDesktop is the window's copy and storedDesktop is the memory store's; tests compare the
    // two to see that an edit has landed.
    const DesktopConfiguration& heldDesktop() const { return model->configuration().desktops.first(); }
    const DesktopConfiguration& storedDesktop() const { return memoryStore->configuration().desktops.first(); }
    // Reads ids from the desktop as it was built; edits keep ids, so these still name the model's
    // actions.
    QUuid actionID(int index) const { return desktop.customActions.at(index).id; }

    DesktopConfiguration desktop;
};

TEST_F(EditTest, AnEditShowsAtOnceThenTheStoresReplyIsAdopted)
{
    SettingsViewModel& vm = makeEditableModel();
    // Cleared after loading, so only notifications caused by this edit are seen.
    recorder.journal.clear();

    start(vm.renameDesktop(desktop.id, QStringLiteral("  Focus time ")));
    EXPECT_EQ(heldDesktop().name, QStringLiteral("  Focus time ")) << "the window's copy changes first";
    EXPECT_TRUE(recorder.journal.isEmpty()) << "the shell hears only of adopted configurations";

    store->updates.releaseAll();
    // Two recorded configurations: the load and the adopted reply.
    ASSERT_TRUE(waitUntil([&] { return recorder.configurations.size() == 2; }));
    EXPECT_EQ(recorder.configurations.last(), memoryStore->configuration());
    // Blanks around the name are kept: neither the model nor the store trims it.
    EXPECT_EQ(storedDesktop().name, QStringLiteral("  Focus time ")) << "stored exactly as typed";
}

TEST_F(EditTest, RepliesReleasedOutOfOrderNeverRollBackTyping)
{
    SettingsViewModel& vm = makeEditableModel();
    const QStringList typed = {QStringLiteral("W"), QStringLiteral("Wo"), QStringLiteral("Wor"), QStringLiteral("Work")};
    for (const QString& text : typed) {
        start(vm.renameDesktop(desktop.id, text));
    }
    ASSERT_EQ(store->updates.heldCount(), 4u);

    int delivered = 0;
    // Releases replies 3, 1, 0 and 2, one at a time, waiting for each to arrive, and checks after
    // each that the window still shows the last text typed.
    for (const std::size_t reply : {std::size_t(3), std::size_t(1), std::size_t(0), std::size_t(2)}) {
        SCOPED_TRACE(reply);
        store->updates.release(reply);
        ++delivered;
        ASSERT_TRUE(waitUntil([&] { return store->updatesDelivered == delivered; }));
        EXPECT_EQ(heldDesktop().name, QStringLiteral("Work")) << "after reply " << reply;
    }
    EXPECT_EQ(storedDesktop().name, QStringLiteral("Work"));
    ASSERT_FALSE(recorder.configurations.isEmpty());
    EXPECT_EQ(recorder.configurations.last().desktops.first().name, QStringLiteral("Work"));
}

TEST_F(EditTest, AnEarlierReplyIsNotAdoptedWhileALaterUpdateIsInFlight)
{
    SettingsViewModel& vm = makeEditableModel();
    start(vm.renameDesktop(desktop.id, QStringLiteral("A")));
    start(vm.renameDesktop(desktop.id, QStringLiteral("AB")));
    // The reply to "A" arrives while the update for "AB" is still held, so it must not be adopted
    // or reported.
    store->updates.release(0);
    ASSERT_TRUE(waitUntil([&] { return store->updatesDelivered == 1; }));
    EXPECT_EQ(recorder.configurations.size(), 1) << "only the load so far";
    EXPECT_EQ(heldDesktop().name, QStringLiteral("AB"));
    store->updates.release(1);
    ASSERT_TRUE(waitUntil([&] { return recorder.configurations.size() == 2; }));
}

TEST_F(EditTest, ARefusedEditReportsItsLeadAndLeavesNoPhantom)
{
    desktop = desktopOn(QStringLiteral("S1"), 1, QStringLiteral("Mail"));
    // The failing store refuses updates with the same message every time, so each case checks only
    // its own lead.
    auto failing = std::make_shared<FailingConfigurationStore>(AppConfiguration{1, {desktop}});
    // Updates succeed while the model is built and any held reply is released, so the failure hits
    // only the edits below.
    failing->failUpdates = false;
    SettingsViewModel& vm = makeModelOver(failing);
    store->updates.releaseAll();
    failing->failUpdates = true;

    struct Case {
        const char* label;
        std::function<QCoro::Task<>()> edit;
        QString lead;
    };
    const std::vector<Case> cases = {
        {"rename", [&] { return vm.renameDesktop(desktop.id, QString()); }, QStringLiteral("Desktop name could not be saved")},
        {"mode", [&] { return vm.setDesktopMode(desktop.id, DesktopMode::applySettings); },
         QStringLiteral("Desktop mode could not be saved")},
        {"built-in", [&] { return vm.setBuiltInAction(desktop.id, &BuiltInActionConfiguration::darkMode, TernaryAction::enable); },
         QStringLiteral("Action setting could not be saved")},
        {"add", [&] { return vm.addCustomAction(desktop.id, CustomActionType::appleScript); },
         QStringLiteral("Custom action could not be added")},
        {"copy", [&] { return vm.copySettings(desktop.id, desktop.id); }, QStringLiteral("Settings could not be copied")},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.label);
        // Cleared before each case, so the wait below sees this case's error and not the one
        // before.
        vm.setErrorMessage(std::nullopt);
        start(entry.edit());
        store->updates.releaseAll();
        ASSERT_TRUE(waitUntil([&] { return vm.errorMessage().has_value(); })) << entry.label;
        EXPECT_EQ(*vm.errorMessage(), entry.lead + QStringLiteral(": Invalid configuration: Custom action names cannot be empty."))
            << entry.label;
        // After the refusal the window must match the failing store again, with no trace of the
        // refused edit.
        ASSERT_TRUE(waitUntil([&] { return vm.configuration() == failing->configuration(); })) << entry.label;
    }
}

TEST_F(EditTest, EditsNamingSomethingThatIsGoneAreErrors)
{
    SettingsViewModel& vm = makeEditableModel();
    const QUuid missing = QUuid::createUuid();
    struct Case {
        const char* label;
        std::function<QCoro::Task<>()> edit;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"desktop", [&] { return vm.addCustomAction(DesktopConfigurationID::generate(), CustomActionType::shortcut); },
         QStringLiteral("Custom action could not be added: The Desktop no longer exists.")},
        {"action", [&] { return vm.deleteCustomAction(desktop.id, missing); },
         QStringLiteral("Custom action could not be deleted: The custom action no longer exists.")},
        {"moved action", [&] { return vm.moveCustomAction(desktop.id, missing, CustomActionMoveDirection::up); },
         QStringLiteral("Custom action could not be moved: The custom action no longer exists.")},
        {"variable",
         [&] {
             return vm.updateEnvironmentVariable(desktop.id, actionID(0), missing,
                                                 [](CustomActionEnvironmentVariable& variable) { variable.value = u"x"_s; });
         },
         QStringLiteral("Custom action could not be saved: The environment variable no longer exists.")},
        {"removed variable", [&] { return vm.removeEnvironmentVariable(desktop.id, actionID(0), missing); },
         QStringLiteral("Custom action could not be saved: The environment variable no longer exists.")},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.label);
        // Cleared before each case, so each case's error is seen on its own.
        vm.setErrorMessage(std::nullopt);
        start(entry.edit());
        store->updates.releaseAll();
        ASSERT_TRUE(waitUntil([&] { return vm.errorMessage().has_value(); })) << entry.label;
        EXPECT_EQ(*vm.errorMessage(), entry.expected) << entry.label;
    }
    // updateCalls counts every update sent; zero shows each of these commands failed inside the
    // model.
    EXPECT_EQ(store->updateCalls, 0) << "nothing that is already gone here is sent to the store";
}

TEST_F(EditTest, AnEditOfSomethingTheStoreNoLongerHoldsIsAnErrorAndTheStoreIsReadopted)
{
    SettingsViewModel& vm = makeEditableModel();
    // Empties the store behind the model's back, so the desktop the window still shows is gone
    // from the store.
    memoryStore->saveConfiguration(AppConfiguration{});
    start(vm.setDesktopMode(desktop.id, DesktopMode::applySettings));
    store->updates.releaseAll();
    // The model adopts the store's empty configuration after the refusal, so the window also loses
    // the desktop.
    ASSERT_TRUE(waitUntil([&] { return vm.configuration().desktops.isEmpty(); }));
    EXPECT_EQ(vm.errorMessage(), QStringLiteral("Desktop mode could not be saved: The Desktop no longer exists."));
}

TEST_F(EditTest, NewCustomActionsHaveTheirDefaults)
{
    struct Case {
        CustomActionType type;
        QString name;
        QString command;
    };
    const std::vector<Case> cases = {
        {CustomActionType::shellCommand, QStringLiteral("Shell command"), QStringLiteral("echo Varnulo")},
        {CustomActionType::appleScript, QStringLiteral("AppleScript"), QStringLiteral("display notification \"Varnulo\"")},
        {CustomActionType::shortcut, QStringLiteral("Shortcut"), QStringLiteral("Shortcut Name")},
    };
    SettingsViewModel& vm = makeEditableModel();
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name.toStdString());
        start(vm.addCustomAction(desktop.id, entry.type));
        const CustomActionConfiguration& added = heldDesktop().customActions.last();
        EXPECT_EQ(added.name, entry.name);
        EXPECT_EQ(added.command, entry.command);
        EXPECT_EQ(added.type, entry.type);
        EXPECT_TRUE(added.isEnabled);
        EXPECT_FALSE(added.workingDirectory || added.timeoutSeconds);
        EXPECT_TRUE(added.environment.isEmpty());
        EXPECT_EQ(added.runCondition, CustomActionRunCondition::always);
        EXPECT_FALSE(added.id.isNull());
    }
    EXPECT_EQ(QStringLiteral("display notification \"Varnulo\"").size(), 30);
    store->updates.releaseAll();
    // Two actions from the start plus three added make five.
    ASSERT_TRUE(waitUntil([&] { return storedDesktop().customActions.size() == 5; }));
    EXPECT_EQ(storedDesktop(), heldDesktop()) << "the store got the same new actions, ids included";
}

TEST_F(EditTest, MovingSwapsWithTheNeighbourAndStopsAtTheEnds)
{
    struct Case {
        int index;
        CustomActionMoveDirection direction;
        bool swapped;
    };
    // Moving the first action up or the second down leaves the order as it was; the other two
    // cases swap them.
    for (const Case entry : {Case{0, CustomActionMoveDirection::up, false}, Case{1, CustomActionMoveDirection::down, false},
                             Case{0, CustomActionMoveDirection::down, true}, Case{1, CustomActionMoveDirection::up, true}}) {
        // A fresh model per case, so each move starts from the order first, second.
        SettingsViewModel& vm = makeEditableModel();
        const int updatesBefore = store->updateCalls;
        start(vm.moveCustomAction(desktop.id, actionID(entry.index), entry.direction));
        const QList<QUuid> expected = entry.swapped ? QList<QUuid>{actionID(1), actionID(0)}
                                                    : QList<QUuid>{actionID(0), actionID(1)};
        QList<QUuid> held;
        for (const CustomActionConfiguration& action : heldDesktop().customActions) {
            held.append(action.id);
        }
        EXPECT_EQ(held, expected);
        // updateCalls is counted against its value before the move, so only this move's update
        // counts.
        EXPECT_EQ(store->updateCalls, updatesBefore + 1) << "the store update runs also when nothing moves";
        store->updates.releaseAll();
        ASSERT_TRUE(waitUntil([&] { return storedDesktop() == heldDesktop(); }));
    }
}

TEST_F(EditTest, CopyingGivesTheTargetFreshCopiesAndKeepsItsIdentity)
{
    DesktopConfiguration source = desktopOn(QStringLiteral("S1"), 1, QStringLiteral("Source"));
    source.mode = DesktopMode::applySettings;
    source.builtInActions.dockVisibility = TernaryAction::disable;
    CustomActionConfiguration action = SettingsViewModel::newCustomAction(CustomActionType::shellCommand);
    action.timeoutSeconds = 4.5;
    action.workingDirectory = QStringLiteral("/tmp");
    source.customActions = {action};
    DesktopConfiguration target = desktopOn(QStringLiteral("S2"), 2, QStringLiteral("Target"));
    target.customActions = {SettingsViewModel::newCustomAction(CustomActionType::shortcut)};
    DesktopConfiguration empty = desktopOn(QStringLiteral("S3"), 3, QStringLiteral("Empty"));
    SettingsViewModel& vm = makeModel(AppConfiguration{1, {source, target, empty}});

    start(vm.copySettings(source.id, target.id));
    // Unlike other edits, copying changes the window's copy only once the store answers.
    EXPECT_EQ(vm.configuration().desktops.at(1), target) << "nothing changes before the store answers";
    store->updates.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return vm.configuration().desktops.at(1).mode == DesktopMode::applySettings; }));
    const DesktopConfiguration copied = vm.configuration().desktops.at(1);
    EXPECT_EQ(copied.builtInActions, source.builtInActions);
    ASSERT_EQ(copied.customActions.size(), 1);
    // The copied action has a new id; apart from the id it equals the source action.
    EXPECT_NE(copied.customActions.first().id, action.id);
    CustomActionConfiguration sameButID = copied.customActions.first();
    sameButID.id = action.id;
    EXPECT_EQ(sameButID, action);
    // The target keeps its own name, Space, order and availability; only mode, built-ins and
    // actions come from the source.
    EXPECT_EQ(copied.name, QStringLiteral("Target"));
    EXPECT_EQ(copied.spaceUUID, target.spaceUUID);
    EXPECT_EQ(copied.lastSeenGlobalOrder, target.lastSeenGlobalOrder);
    EXPECT_EQ(copied.availability, target.availability);

    // Copying from a desktop with no actions and the default mode clears the target's actions and
    // resets its mode to doNothing.
    start(vm.copySettings(empty.id, target.id));
    store->updates.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return vm.configuration().desktops.at(1).customActions.isEmpty(); }));
    EXPECT_EQ(vm.configuration().desktops.at(1).mode, DesktopMode::doNothing);
}

TEST_F(EditTest, VariablesAreChangedAndRemovedByID)
{
    SettingsViewModel& vm = makeEditableModel();
    const QUuid variable = desktop.customActions.first().environment.first().id;
    // Finds the variable by id and changes only its value; the removal below finds it the same
    // way.
    start(vm.updateEnvironmentVariable(desktop.id, actionID(0), variable,
                                       [](CustomActionEnvironmentVariable& entry) { entry.value = QStringLiteral("/opt"); }));
    EXPECT_EQ(heldDesktop().customActions.first().environment.first().value, QStringLiteral("/opt"));
    start(vm.removeEnvironmentVariable(desktop.id, actionID(0), variable));
    EXPECT_TRUE(heldDesktop().customActions.first().environment.isEmpty());
    store->updates.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return storedDesktop().customActions.first().environment.isEmpty(); }));
    EXPECT_FALSE(vm.errorMessage());
}

TEST_F(EditTest, ANonFiniteTimeoutIsRefusedBeforeItReachesTheStore)
{
    SettingsViewModel& vm = makeEditableModel();
    // Positive and negative infinity and NaN are each refused by the model itself.
    for (const double timeout : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()}) {
        vm.setErrorMessage(std::nullopt);
        start(vm.updateCustomAction(desktop.id, actionID(0),
                                    [timeout](CustomActionConfiguration& action) { action.timeoutSeconds = timeout; }));
        EXPECT_EQ(vm.errorMessage(),
                  QStringLiteral("Custom action could not be saved: Custom action timeouts must be finite numbers of seconds."));
        // The window's copy keeps no timeout, so a refused value never appears even for a moment.
        EXPECT_FALSE(heldDesktop().customActions.first().timeoutSeconds);
    }
    EXPECT_EQ(store->updateCalls, 0);

    // A finite timeout passes and reaches the store.
    start(vm.updateCustomAction(desktop.id, actionID(0), [](CustomActionConfiguration& action) { action.timeoutSeconds = 2.5; }));
    store->updates.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return storedDesktop().customActions.first().timeoutSeconds == 2.5; }));
}

TEST_F(EditTest, BuiltInBehavioursAndFocusClearing)
{
    SettingsViewModel& vm = makeEditableModel();
    start(vm.setBuiltInAction(desktop.id, &BuiltInActionConfiguration::stageManager, TernaryAction::enable));
    start(vm.setBuiltInAction(desktop.id, &BuiltInActionConfiguration::focus, TernaryAction::disable));
    start(vm.setDesktopMode(desktop.id, DesktopMode::applySettings));
    start(vm.clearUnavailableActions(desktop.id));
    store->updates.releaseAll();
    // heldCount counts every reply held so far, released or not, so 4 means all four edits reached
    // the store.
    ASSERT_TRUE(waitUntil([&] { return store->updates.heldCount() == 4 && storedDesktop() == heldDesktop(); }));
    // The expectation holds only stageManager, so the focus choice is expected to be cleared by
    // clearUnavailableActions.
    BuiltInActionConfiguration expected;
    expected.stageManager = TernaryAction::enable;
    EXPECT_EQ(storedDesktop().builtInActions, expected);
    EXPECT_EQ(storedDesktop().mode, DesktopMode::applySettings);
}

// The Focus warning and its button go by the table: every behaviour without a write path counts,
// and clearing leaves every other choice as it was.
TEST_F(EditTest, ClearingUnavailableActionsTouchesOnlyTheBehavioursWithoutAWritePath)
{
    desktop = desktopOn(QStringLiteral("S1"), 1, QStringLiteral("Mail"));
    // Sets every built-in field to disable, so every behaviour counts as chosen before clearing.
    for (const BuiltInActionConfiguration::Field& field : BuiltInActionConfiguration::fields()) {
        desktop.builtInActions.*field.member = TernaryAction::disable;
    }
    AppConfiguration configuration;
    configuration.desktops = {desktop};
    SettingsViewModel& vm = makeModel(configuration);
    vm.setSelectedDesktopID(desktop.id);
    bool anyUnavailable = false;
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::all()) {
        // Gathers whether any behaviour in this build has no write path; the test needs at least
        // one.
        anyUnavailable = anyUnavailable || !behaviour.isAvailable();
    }
    ASSERT_TRUE(anyUnavailable) << "nothing to clear in this build";
    EXPECT_TRUE(vm.selectedDesktopUsesFocus());

    start(vm.clearUnavailableActions(desktop.id));
    EXPECT_FALSE(vm.selectedDesktopUsesFocus()) << "the window's copy changes at once";
    store->updates.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return store->updates.heldCount() == 1 && storedDesktop() == heldDesktop(); }));
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::all()) {
        SCOPED_TRACE(rawValue(behaviour.type).toStdString());
        // Behaviours with a write path keep disable; those without one go back to doNothing.
        EXPECT_EQ(storedDesktop().builtInActions.*behaviour.selection,
                  behaviour.isAvailable() ? TernaryAction::disable : TernaryAction::doNothing);
    }
    EXPECT_FALSE(vm.selectedDesktopUsesFocus());
}

TEST_F(EditTest, DeletingDropsTheTestResultAtOnceEvenWhenTheStoreRefuses)
{
    // Made with the failing store's default, whose updates are refused.
    desktop = desktopOn(QStringLiteral("S1"), 1);
    desktop.customActions = {SettingsViewModel::newCustomAction(CustomActionType::shellCommand)};
    auto failing = std::make_shared<FailingConfigurationStore>(AppConfiguration{1, {desktop}});
    SettingsViewModel& vm = makeModelOver(failing);
    recorder.previewResult = successResult(QStringLiteral("hi"));
    runTask(vm.previewCustomAction(desktop.id, actionID(0)));
    ASSERT_TRUE(vm.customActionPreviewStates().contains(actionID(0)));

    start(vm.deleteCustomAction(desktop.id, actionID(0)));
    // The test result is dropped when the delete starts, before the store has answered.
    EXPECT_FALSE(vm.customActionPreviewStates().contains(actionID(0)));
    store->updates.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return vm.errorMessage().has_value(); }));
    // After the refusal the deleted action comes back into the window, while its dropped test
    // result stays gone.
    ASSERT_TRUE(waitUntil([&] { return vm.configuration().desktops.first().customActions.size() == 1; }))
        << "the refused deletion is undone in the window";
}

TEST_F(EditTest, UserSettingsAreLimitedAdoptedAndHandedToTheShell)
{
    SettingsViewModel& vm = makeEditableModel();
    recorder.journal.clear();
    struct Case {
        qint64 typed;
        qint64 stored;
    };
    // The delay is kept within 0 to 10000: -5 is stored as 0, 10001 as 10000, and 450 as typed.
    for (const Case entry : {Case{-5, 0}, Case{10001, 10000}, Case{450, 450}}) {
        SCOPED_TRACE(entry.typed);
        vm.setPostSwitchDelayMilliseconds(entry.typed);
        EXPECT_EQ(settingsStore->settings().postSwitchDelayMilliseconds, entry.stored);
        EXPECT_EQ(vm.userSettings().postSwitchDelayMilliseconds, entry.stored);
        EXPECT_EQ(recorder.settings.last(), vm.userSettings());
    }
    vm.setAdvancedModeEnabled(true);
    vm.setMenuBarDisplayMode(MenuBarDisplayMode::iconAndDesktopName);
    vm.setCrashReportingEnabled(false);
    EXPECT_TRUE(settingsStore->settings().advancedModeEnabled);
    EXPECT_EQ(settingsStore->settings().menuBarDisplayMode, MenuBarDisplayMode::iconAndDesktopName);
    EXPECT_FALSE(settingsStore->settings().crashReportingEnabled);
    // Three delay changes and three other settings make six notifications to the shell, one per
    // setter call.
    EXPECT_EQ(recorder.journal.count(QStringLiteral("userSettingsDidChange")), 6);
}

TEST_F(EditTest, ATestRunKeepsTheLastResultVisibleWhileTheNextRuns)
{
    SettingsViewModel& vm = makeEditableModel();
    recorder.previewResult = successResult(QStringLiteral("first"));
    runTask(vm.previewCustomAction(desktop.id, actionID(0)));
    const CustomActionPreviewState first = vm.customActionPreviewStates().value(actionID(0));
    EXPECT_FALSE(first.isRunning);
    ASSERT_TRUE(first.result);
    EXPECT_EQ(first.result->standardOutput, QStringLiteral("first"));

    start(vm.updateCustomAction(desktop.id, actionID(0),
                                [](CustomActionConfiguration& action) { action.command = QStringLiteral("echo unsaved"); }));
    // Holds the next run open, so its running state can be seen.
    recorder.holdPreviews = true;
    recorder.previewResult = successResult(QStringLiteral("second"));
    start(vm.previewCustomAction(desktop.id, actionID(0)));
    const CustomActionPreviewState running = vm.customActionPreviewStates().value(actionID(0));
    EXPECT_TRUE(running.isRunning);
    // While the second run is going, the first run's result stays visible.
    EXPECT_EQ(running.result, first.result);
    EXPECT_EQ(recorder.customPreviews.last().second.command, QStringLiteral("echo unsaved"))
        << "the run uses the action as the window holds it";

    recorder.previewGate.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !vm.customActionPreviewStates().value(actionID(0)).isRunning; }));
    EXPECT_EQ(vm.customActionPreviewStates().value(actionID(0)).result->standardOutput, QStringLiteral("second"));
}

TEST_F(EditTest, ATestRunWhoseHandlerThrowsStillEnds)
{
    SettingsViewModel& vm = makeEditableModel();
    recorder.throwFromPreview = true;
    // The handler throws, yet the run ends and its message becomes the error.
    runTask(vm.previewCustomAction(desktop.id, actionID(1)));
    EXPECT_FALSE(vm.customActionPreviewStates().value(actionID(1)).isRunning);
    EXPECT_EQ(vm.errorMessage(), QStringLiteral("Custom action could not be run: preview runner crashed"));
}

TEST_F(EditTest, ATestRunOfAnUnknownActionDoesNothing)
{
    SettingsViewModel& vm = makeEditableModel();
    // An unknown action on a known desktop, then a known action on an unknown desktop: neither
    // runs nor records a state.
    runTask(vm.previewCustomAction(desktop.id, QUuid::createUuid()));
    runTask(vm.previewCustomAction(DesktopConfigurationID::generate(), actionID(0)));
    EXPECT_TRUE(recorder.customPreviews.isEmpty());
    EXPECT_TRUE(vm.customActionPreviewStates().isEmpty());
}

TEST_F(EditTest, ADesktopTestRunRecordsItsResultsAndItsRunningState)
{
    SettingsViewModel& vm = makeEditableModel();
    recorder.holdPreviews = true;
    recorder.desktopPreviewResults = {successResult(QStringLiteral("a")), successResult(QStringLiteral("b"))};
    start(vm.previewDesktop(desktop.id));
    EXPECT_TRUE(vm.runningDesktopPreviewIDs().contains(desktop.id));
    // A second run of the same desktop while the first is held returns without running.
    runTask(vm.previewDesktop(desktop.id));
    EXPECT_EQ(recorder.desktopPreviews.size(), 1) << "one run of a desktop at a time";
    recorder.previewGate.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return vm.runningDesktopPreviewIDs().isEmpty(); }));
    // The results of the one run are recorded under the desktop's id.
    EXPECT_EQ(vm.desktopPreviewResults().value(desktop.id), recorder.desktopPreviewResults);
}

TEST_F(EditTest, PreviewSpaceNamesItsDesktopAndReportsWhyNothingRan)
{
    desktop = desktopOn(QStringLiteral("S1"), 1);
    // Makes the Space of this desktop current, so applying the selected desktop is possible.
    inventory->snapshot = snapshotWithCurrent(QStringLiteral("S1"));
    SettingsViewModel& vm = makeModel(AppConfiguration{1, {desktop}});
    ASSERT_TRUE(vm.canApplySelectedDesktop());

    runTask(vm.applySelectedDesktop());
    EXPECT_EQ(recorder.manualApplies, QList<DesktopConfigurationID>{desktop.id});
    EXPECT_FALSE(vm.errorMessage());

    // When the shell answers with a reason, that reason becomes the error after the lead "Space
    // rules were not applied".
    recorder.manualApplyAnswer = QStringLiteral("Another Space is current now.");
    runTask(vm.applySelectedDesktop());
    EXPECT_EQ(vm.errorMessage(), QStringLiteral("Space rules were not applied: Another Space is current now."));

    recorder.automationUnavailableReason = QStringLiteral("Automation is not running yet.");
    runTask(vm.applySelectedDesktop());
    // With automation unavailable the third apply is not queued: only the first two were.
    EXPECT_EQ(recorder.manualApplies.size(), 2) << "nothing is queued while automation is not running";
}

} // namespace
} // namespace varnulo::test
