/*
 * Tests SettingsViewModel's observable state and the desktop-row rules. They cover initial values,
 * notifications only on a real change, sidebar row titles, order and subtitles, which Space and
 * desktop count as current, the reasons manual apply is unavailable, focus use, following captures
 * made elsewhere, and file-browser ordering of titles. A randomized test checks the rule for
 * desktops that share a Space against a direct reimplementation. It is seeded through testSeed,
 * and the seed is traced so a failing round can be replayed. The DesktopSidebarRow tests call that
 * type's static helpers without the fixture.
 */
#include "SettingsViewModelFixture.h"

#include <random>

using namespace Qt::StringLiterals;

namespace varnulo::test {
namespace {

using StateTest = SettingsViewModelTest;

TEST_F(StateTest, StartsWithTheInitialValues)
{
    // loadNow is false, so these are the values before any load.
    SettingsViewModel& vm = makeModel({}, false);
    EXPECT_EQ(vm.configuration(), AppConfiguration());
    EXPECT_EQ(vm.userSettings(), UserSettings());
    EXPECT_FALSE(vm.selectedDesktopID());
    EXPECT_EQ(vm.permissionSummary().accessibility,
              status(PermissionStatusState::unknown, QStringLiteral("Accessibility status has not been checked yet.")));
    EXPECT_EQ(vm.permissionSummary().automationSystemEvents,
              status(PermissionStatusState::unknown, QStringLiteral("Automation status has not been checked yet.")));
    EXPECT_FALSE(vm.permissionSummary().diagnosticMessage);
    EXPECT_FALSE(vm.isLoading() || vm.isRefreshingInventory() || vm.isRequestingAutomation());
    EXPECT_FALSE(vm.isShowingGlobalSettings() || vm.isShowingPermissionDetails() || vm.isShowingImportConfirmation());
    EXPECT_FALSE(vm.errorMessage() || vm.pendingImportSummary() || vm.configurationTransferMessage()
                 || vm.pendingImportData());
    EXPECT_TRUE(vm.customActionPreviewStates().isEmpty());
    EXPECT_TRUE(vm.desktopPreviewResults().isEmpty());
    EXPECT_TRUE(vm.runningDesktopPreviewIDs().isEmpty());
}

TEST_F(StateTest, WritableFlagsNotifyOnlyOnARealChange)
{
    SettingsViewModel& vm = makeModel({}, false);
    QSignalSpy globalSpy(&vm, &SettingsViewModel::isShowingGlobalSettingsChanged);
    QSignalSpy detailsSpy(&vm, &SettingsViewModel::isShowingPermissionDetailsChanged);
    QSignalSpy errorSpy(&vm, &SettingsViewModel::errorMessageChanged);
    QSignalSpy selectionSpy(&vm, &SettingsViewModel::selectedDesktopIDChanged);

    // false is already the initial value, so the first call notifies nothing. Of each repeated
    // pair, only the first call changes anything.
    vm.setShowingGlobalSettings(false);
    vm.setShowingGlobalSettings(true);
    vm.setShowingGlobalSettings(true);
    vm.setShowingPermissionDetails(true);
    vm.setShowingPermissionDetails(true);
    vm.setErrorMessage(QStringLiteral("Oops"));
    vm.setErrorMessage(QStringLiteral("Oops"));
    // Clearing the message is a change too, giving the second error notification.
    vm.setErrorMessage(std::nullopt);
    const DesktopConfigurationID id = DesktopConfigurationID::generate();
    vm.setSelectedDesktopID(id);
    vm.setSelectedDesktopID(id);

    EXPECT_EQ(globalSpy.count(), 1);
    EXPECT_EQ(detailsSpy.count(), 1);
    EXPECT_EQ(errorSpy.count(), 2);
    EXPECT_EQ(selectionSpy.count(), 1);
}

TEST_F(StateTest, ARepeatedLoadOfTheSameConfigurationNotifiesNothing)
{
    AppConfiguration configuration;
    configuration.desktops.append(desktopOn(QStringLiteral("S1"), 1, QStringLiteral("Mail")));
    SettingsViewModel& vm = makeModel(configuration);
    QSignalSpy configurationSpy(&vm, &SettingsViewModel::configurationChanged);
    QSignalSpy settingsSpy(&vm, &SettingsViewModel::userSettingsChanged);
    QSignalSpy permissionSpy(&vm, &SettingsViewModel::permissionSummaryChanged);
    QSignalSpy loadingSpy(&vm, &SettingsViewModel::isLoadingChanged);

    // The configuration, settings and permission answer all equal what the first load adopted, so
    // only the loading flag moves.
    runTask(vm.load());

    EXPECT_EQ(configurationSpy.count(), 0);
    EXPECT_EQ(settingsSpy.count(), 0);
    EXPECT_EQ(permissionSpy.count(), 0);
    EXPECT_EQ(loadingSpy.count(), 2); // set, then cleared
}

// One title case: the three optional orders are tried in turn, and the name is joined only when it
// adds something.
struct TitleCase {
    const char* label;
    std::optional<qint64> globalOrder;
    std::optional<qint64> displayOrder;
    std::optional<qint64> fallbackOrder;
    QString name;
    QString expected;
};

TEST(DesktopSidebarRowTitleTests, NumbersAndNamesFollowTheRules)
{
    // Trace of "other name is trimmed and joined": global order 3 gives "Desktop 3". The name
    // trims to "Mail", which differs from both "Desktop" and the title, so the result is "Desktop
    // 3 - Mail".
    const std::vector<TitleCase> cases = {
        {"no number at all", std::nullopt, std::nullopt, std::nullopt, QString(), QStringLiteral("Desktop")},
        {"global order wins", 3, 1, 7, QString(), QStringLiteral("Desktop 3")},
        {"display order next", std::nullopt, 2, 7, QString(), QStringLiteral("Desktop 2")},
        {"fallback order last", std::nullopt, std::nullopt, 7, QString(), QStringLiteral("Desktop 7")},
        {"name Desktop adds nothing", 3, std::nullopt, std::nullopt, QStringLiteral("Desktop"), QStringLiteral("Desktop 3")},
        {"name equal to title adds nothing", 3, std::nullopt, std::nullopt, QStringLiteral(" Desktop 3 "),
         QStringLiteral("Desktop 3")},
        {"blank name adds nothing", 3, std::nullopt, std::nullopt, QStringLiteral(" \n\t"), QStringLiteral("Desktop 3")},
        {"other name is trimmed and joined", 3, std::nullopt, std::nullopt, QStringLiteral("  Mail \n"),
         QStringLiteral("Desktop 3 - Mail")},
        {"name on an unnumbered desktop", std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Mail"),
         QStringLiteral("Desktop - Mail")},
    };
    for (const TitleCase& entry : cases) {
        DesktopConfiguration desktop;
        desktop.lastSeenGlobalOrder = entry.globalOrder;
        desktop.lastSeenDisplayOrder = entry.displayOrder;
        if (entry.fallbackOrder) {
            // The fallback number goes into a DesktopOrderKey whose first part is left empty.
            desktop.fallbackOrderKey = DesktopOrderKey{std::nullopt, *entry.fallbackOrder};
        }
        desktop.name = entry.name;
        EXPECT_EQ(DesktopSidebarRow::titleFor(desktop), entry.expected) << entry.label;
    }
}

TEST_F(StateTest, RowsListLiveThenPlaceholdersThenUnavailableInNumericTitleOrder)
{
    AppConfiguration configuration;
    // Two desktops share order 10 with different availability, so the five rows test grouping
    // before numeric order.
    configuration.desktops = {
        desktopOn(QStringLiteral("S10"), 10, QString(), DesktopAvailability::unavailable),
        desktopOn(QStringLiteral("S9"), 9, QString(), DesktopAvailability::placeholder),
        desktopOn(QStringLiteral("S10b"), 10),
        desktopOn(QStringLiteral("S2"), 2),
        desktopOn(QStringLiteral("S1"), 1, QString(), DesktopAvailability::unavailable),
    };
    // S2 is current, so its row carries the "Current" subtitle and the current mark.
    inventory->snapshot = snapshotWithCurrent(QStringLiteral("S2"));
    SettingsViewModel& vm = makeModel(configuration);

    const QList<DesktopSidebarRow> rows = vm.sidebarRows();
    QStringList order;
    for (const DesktopSidebarRow& row : rows) {
        order.append(row.title + QLatin1Char('/') + row.subtitle + (row.isCurrent ? QStringLiteral("/current") : QString()));
    }
    // Live rows come first, then placeholders, then unavailable ones. Within a group, titles sort
    // as numbers: "Desktop 2" before "Desktop 10", and "Desktop 1" before "Desktop 10". Each
    // subtitle joins the display name with the state.
    EXPECT_EQ(order.join(QLatin1Char('|')).toStdString(), QStringList({
                         QStringLiteral("Desktop 2/Built-in Display - Current/current"),
                         QStringLiteral("Desktop 10/Built-in Display - Detected"),
                         QStringLiteral("Desktop 9/Built-in Display - Not matched yet"),
                         QStringLiteral("Desktop 1/Built-in Display - Not detected"),
                         QStringLiteral("Desktop 10/Built-in Display - Not detected"),
                     }).join(QLatin1Char('|')).toStdString());
}

TEST_F(StateTest, WithoutASnapshotNothingIsCurrentAndNoDisplayNameShows)
{
    AppConfiguration configuration;
    configuration.desktops = {desktopOn(QStringLiteral("S1"), 1)};
    SettingsViewModel& vm = makeModel(configuration);

    // No snapshot means no current Space, so nothing can be current and the subtitle is the state
    // alone, with no display name.
    EXPECT_FALSE(vm.currentSpaceUUID());
    EXPECT_FALSE(vm.currentDesktopID());
    ASSERT_EQ(vm.sidebarRows().size(), 1);
    EXPECT_EQ(vm.sidebarRows().first().subtitle, QStringLiteral("Detected"));
    EXPECT_FALSE(vm.sidebarRows().first().isCurrent);
}

TEST_F(StateTest, TheCurrentSpaceFallsBackToTheMainDisplayAndSkipsOtherKinds)
{
    SpaceInventorySnapshot snapshot = snapshotWithCurrent(QStringLiteral("S1"));
    // With no active menu-bar display, the current Space must be taken from the main display.
    snapshot.activeMenuBarDisplayUUID.reset();
    SpaceSnapshot fullscreen = regularSpace(QStringLiteral("FULL"), 1, true);
    fullscreen.kind = SpaceKind::fullscreen;
    // A fullscreen Space and a regular Space on another display are both marked current and placed
    // ahead of S1; both must be passed over.
    snapshot.spaces.prepend(fullscreen);
    const DisplayUUID other{QStringLiteral("OTHER")};
    snapshot.spaces.prepend(regularSpace(QStringLiteral("ELSEWHERE"), 1, true, other));
    inventory->snapshot = snapshot;
    SettingsViewModel& vm = makeModel();
    EXPECT_EQ(vm.currentSpaceUUID(), SpaceUUID{QStringLiteral("S1")});

    // Once the only display is no longer main, no display qualifies, so no Space is current.
    snapshot.displays.first().isMain = false;
    inventory->snapshot = snapshot;
    EXPECT_FALSE(vm.currentSpaceUUID()) << "no active display and no main display";
}

// Several desktops may hold one Space. The window marks, selects and applies the one the scheduler
// and the status menu use: the last of them in the list; the others say so. Random lists over a few
// Spaces, each step compared with that rule.
TEST_F(StateTest, OfDesktopsSharingASpaceTheWindowUsesTheOneTheSchedulerRuns)
{
    const std::uint32_t seed = testSeed();
    SCOPED_TRACE(seedTrace(seed));
    std::mt19937 random(seed);
    const QStringList spaces{QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S3")};
    // 60 rounds of 1 to 6 desktops over three Spaces, so shared Spaces and Spaces with no desktop
    // both occur.
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        AppConfiguration configuration;
        const int count = std::uniform_int_distribution(1, 6)(random);
        for (int index = 0; index < count; ++index) {
            configuration.desktops.append(desktopOn(spaces.at(std::uniform_int_distribution(0, 2)(random)), index + 1,
                                                    QStringLiteral("D%1").arg(index)));
        }
        // The current Space is picked at random, and the other two are listed as not current.
        const QString current = spaces.at(std::uniform_int_distribution(0, 2)(random));
        QStringList others = spaces;
        others.removeAll(current);
        inventory->snapshot = snapshotWithCurrent(current, others);
        // The plain rule: the last desktop in the list whose Space is the current one.
        OptionalDesktopID expected;
        for (const DesktopConfiguration& desktop : configuration.desktops) {
            if (desktop.spaceUUID == SpaceUUID{current}) {
                expected = desktop.id;
            }
        }
        SettingsViewModel& vm = makeModel(configuration);
        EXPECT_EQ(vm.currentDesktopID(), expected);
        if (expected) {
            EXPECT_EQ(vm.selectedDesktopID(), expected) << "the window opens on the desktop it marks current";
        }
        // The others on a Space never read "Detected": they say whose rules apply there instead.
        QHash<SpaceUUID, DesktopConfiguration> ruling;
        // Inserting in list order leaves, for each Space, the last desktop on it, the one whose
        // rules run there.
        for (const DesktopConfiguration& desktop : configuration.desktops) {
            ruling.insert(*desktop.spaceUUID, desktop);
        }
        for (const DesktopSidebarRow& row : vm.sidebarRows()) {
            // Only the desktop marked current gets isCurrent and a subtitle ending in "Current".
            EXPECT_EQ(row.isCurrent, expected == row.id);
            EXPECT_EQ(row.subtitle.endsWith(u"Current"_s), expected == row.id);
            const DesktopConfiguration& desktop = *std::find_if(configuration.desktops.cbegin(), configuration.desktops.cend(),
                                                                [&](const DesktopConfiguration& entry) { return entry.id == row.id; });
            const DesktopConfiguration& rules = ruling.value(*desktop.spaceUUID);
            // "Detected" belongs only to the ruling desktop of a Space that is not current.
            EXPECT_EQ(row.subtitle.endsWith(u"Detected"_s), rules.id == row.id && expected != row.id) << row.subtitle.toStdString();
            if (rules.id != row.id) {
                // For example, if D0 and D2 share S3, then D2 rules there and was seen at global
                // order 3, so D0's subtitle ends "Its Space runs the rules of Space 3 - D2".
                EXPECT_TRUE(row.subtitle.endsWith(u"Its Space runs the rules of Space "_s + QString::number(*rules.lastSeenGlobalOrder)
                                                  + u" - "_s + rules.name))
                    << row.subtitle.toStdString();
            }
            // The status text for a desktop is the same text as its row subtitle.
            EXPECT_EQ(vm.desktopStatusText(desktop), row.subtitle);
        }
        for (const DesktopConfiguration& desktop : configuration.desktops) {
            vm.setSelectedDesktopID(desktop.id);
            // Each desktop is selected in turn; apply is allowed only for the one marked current.
            EXPECT_EQ(vm.canApplySelectedDesktop(), expected == desktop.id) << "Preview Space runs only the desktop marked current";
        }
    }
}

TEST_F(StateTest, ManualApplyReasonsComeInTheirOrder)
{
    AppConfiguration configuration;
    const DesktopConfiguration current = desktopOn(QStringLiteral("S1"), 1);
    const DesktopConfiguration other = desktopOn(QStringLiteral("S2"), 2);
    const DesktopConfiguration gone = desktopOn(QStringLiteral("S3"), 3, QString(), DesktopAvailability::unavailable);
    configuration.desktops = {current, other, gone};
    inventory->snapshot = snapshotWithCurrent(QStringLiteral("S1"), {QStringLiteral("S2")});
    SettingsViewModel& vm = makeModel(configuration);

    struct Case {
        const char* label;
        OptionalDesktopID selection;
        std::optional<QString> automationReason;
        OptionalText expected;
    };
    const QString notRunning = QStringLiteral("Automation is not running yet.");
    // Reasons take precedence in this order: nothing selected, not detected, automation not
    // running, not the current desktop. The current desktop with no automation reason gets no
    // reason at all.
    const std::vector<Case> cases = {
        {"nothing selected", std::nullopt, std::nullopt, QStringLiteral("Select a Desktop to apply its rules.")},
        {"not detected", gone.id, notRunning, QStringLiteral("This Desktop is not currently detected.")},
        {"automation not running", current.id, notRunning, notRunning},
        {"not the current desktop", other.id, std::nullopt, QStringLiteral("Select the current Desktop to apply its rules.")},
        {"the current desktop", current.id, std::nullopt, std::nullopt},
    };
    for (const Case& entry : cases) {
        vm.setSelectedDesktopID(entry.selection);
        // The handler's automation reason is set per case, and for the current desktop it is
        // reported word for word.
        recorder.automationUnavailableReason = entry.automationReason;
        EXPECT_EQ(vm.manualApplyUnavailableReason(), entry.expected) << entry.label;
        // Applying is allowed exactly when no reason is given.
        EXPECT_EQ(vm.canApplySelectedDesktop(), !entry.expected.has_value()) << entry.label;
    }
}

TEST_F(StateTest, AnEmptyConfigurationHasNoRowsNoSelectionAndAsksForADesktop)
{
    SettingsViewModel& vm = makeModel();
    EXPECT_TRUE(vm.sidebarRows().isEmpty());
    EXPECT_FALSE(vm.selectedDesktopID());
    EXPECT_EQ(vm.manualApplyUnavailableReason(), QStringLiteral("Select a Desktop to apply its rules."));
    // With nothing selected, focus is reported as unused.
    EXPECT_FALSE(vm.selectedDesktopUsesFocus());
}

TEST_F(StateTest, FocusUseFollowsTheSelectedDesktop)
{
    AppConfiguration configuration;
    DesktopConfiguration withFocus = desktopOn(QStringLiteral("S1"), 1);
    // A focus action of disable counts as using focus; the desktop left with its defaults does
    // not.
    withFocus.builtInActions.focus = TernaryAction::disable;
    const DesktopConfiguration without = desktopOn(QStringLiteral("S2"), 2);
    configuration.desktops = {withFocus, without};
    SettingsViewModel& vm = makeModel(configuration);
    vm.setSelectedDesktopID(withFocus.id);
    EXPECT_TRUE(vm.selectedDesktopUsesFocus());
    vm.setSelectedDesktopID(without.id);
    EXPECT_FALSE(vm.selectedDesktopUsesFocus());
}

// A capture made elsewhere (a Space switch, a new desktop) reaches the window: the current mark,
// the rows and Preview Space follow it, and the desktop the capture saved appears.
TEST_F(StateTest, TheWindowFollowsEveryInventoryCapture)
{
    AppConfiguration configuration;
    DesktopConfiguration one = desktopOn(QStringLiteral("S1"), 1);
    DesktopConfiguration two = desktopOn(QStringLiteral("S2"), 2);
    configuration.desktops = {one, two};
    inventory->snapshot = snapshotWithCurrent(QStringLiteral("S1"), {QStringLiteral("S2")});
    SettingsViewModel& vm = makeModel(configuration);
    vm.setSelectedDesktopID(one.id);
    ASSERT_EQ(vm.currentDesktopID(), OptionalDesktopID(one.id));
    EXPECT_TRUE(vm.canApplySelectedDesktop());
    QSignalSpy snapshots(&vm, &SettingsViewModel::inventorySnapshotChanged);

    // The user switched to S2, and the capture saved a third desktop.
    inventory->snapshot = snapshotWithCurrent(QStringLiteral("S2"), {QStringLiteral("S1"), QStringLiteral("S3")});
    AppConfiguration saved = configuration;
    saved.desktops.append(desktopOn(QStringLiteral("S3"), 3));
    // A capture made elsewhere is simulated by saving the grown configuration straight into the
    // store. followInventoryCapture must reload it and take the new snapshot.
    runTask(memoryStore->saveConfiguration(saved));
    runTask(vm.followInventoryCapture());

    // The snapshot change is announced exactly once.
    EXPECT_EQ(snapshots.count(), 1);
    EXPECT_EQ(vm.currentDesktopID(), OptionalDesktopID(two.id));
    EXPECT_EQ(vm.configuration().desktops.size(), 3);
    const QList<DesktopSidebarRow> rows = vm.sidebarRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(rows.at(0).isCurrent);
    EXPECT_TRUE(rows.at(1).isCurrent);
    EXPECT_EQ(rows.at(2).title, QStringLiteral("Desktop 3"));
    // The selection stays on S1's desktop, which is no longer current, so apply now asks for the
    // current desktop.
    EXPECT_EQ(vm.selectedDesktopID(), OptionalDesktopID(one.id)) << "the selection stays";
    EXPECT_EQ(vm.manualApplyUnavailableReason(), OptionalText(QStringLiteral("Select the current Desktop to apply its rules.")));
}

TEST_F(StateTest, OpenDiagnosticsCallsTheShell)
{
    SettingsViewModel& vm = makeModel({}, false);
    vm.openDiagnostics();
    // The call goes straight to the shell handler and needs no load first.
    EXPECT_EQ(recorder.journal, QStringList{QStringLiteral("openDiagnostics")});
}

} // namespace
} // namespace varnulo::test

namespace varnulo::test {
namespace {

// Digit runs compare by value, so 2 comes before 10. "007" and "7" tie, and the title that ends
// first comes first. Letters ignore case, so "mail" comes before "Music". Titles that differ only
// in case still order lowercase after uppercase.
TEST(DesktopSidebarRowOrderTests, TitlesCompareLikeAFileBrowser)
{
    struct Case {
        const char* left;
        const char* right;
        int expected;
    };
    const std::vector<Case> cases = {
        {"Desktop 2", "Desktop 10", -1},
        {"Desktop 10", "Desktop 9", 1},
        {"Desktop 007", "Desktop 7 - Mail", -1},
        {"Desktop 3 - mail", "Desktop 3 - Music", -1},
        {"Desktop", "Desktop 1", -1},
        {"Desktop 4", "Desktop 4", 0},
        {"desktop 4", "Desktop 4", 1},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(DesktopSidebarRow::compareTitles(QString::fromUtf8(entry.left), QString::fromUtf8(entry.right)),
                  entry.expected)
            << entry.left << " vs " << entry.right;
        // Each pair is also checked reversed, so the comparison must give the negated result both
        // ways.
        EXPECT_EQ(DesktopSidebarRow::compareTitles(QString::fromUtf8(entry.right), QString::fromUtf8(entry.left)),
                  -entry.expected)
            << entry.right << " vs " << entry.left;
    }
}

} // namespace
} // namespace varnulo::test
