/*
 * Tests StatusMenuController in two ways. First, its static helpers that turn snapshots into the
 * status title, tool tip, custom desktop name, active-desktop summary and degraded message.
 * Second, a built controller that installs its menu on a status item and shows later snapshots.
 * FakeStatusItem writes every setter into a State that the Fixture also holds, so a test can read
 * what the controller set even though the controller owns the item. FakeImages records each symbol
 * and asset request and answers only for names the test made available. Fixture::build has to run
 * after the fakes are set up, because the controller asks for images and sets the item while it is
 * being constructed.
 */
#include "App/StatusMenuController.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varnulo {
namespace {

// The controller takes ownership of this item, so every setter writes into a shared State that the
// test keeps a pointer to and can inspect afterwards.
class FakeStatusItem final : public StatusItem {
public:
    // The defaults, a title of "unset" and imageSet false, let a test tell "set to empty or to no
    // image" apart from "never set", as the no-icon case below checks.
    struct State {
        std::optional<QIcon> image;
        bool imageSet = false;
        QString title = QStringLiteral("unset");
        QString toolTip;
        QString accessibilityLabel;
        QMenu* menu = nullptr;
    };
    explicit FakeStatusItem(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    // imageSet becomes true even when the image is nullopt, so clearing the image can be told
    // apart from never calling setImage.
    void setImage(const std::optional<QIcon>& image) override
    {
        m_state->image = image;
        m_state->imageSet = true;
    }
    void setTitle(const QString& title) override { m_state->title = title; }
    void setToolTip(const QString& toolTip) override { m_state->toolTip = toolTip; }
    void setAccessibilityLabel(const QString& label) override { m_state->accessibilityLabel = label; }
    void setMenu(QMenu* menu) override { m_state->menu = menu; }

private:
    std::shared_ptr<State> m_state;
};

// Records every symbol request in order, along with its description. It returns an icon only for
// names listed in available. Asset lookups are recorded separately and succeed only when
// assetAvailable is true.
class FakeImages final : public SymbolImageProviding {
public:
    std::optional<QIcon> systemSymbol(const QString& name, const QString& description) override
    {
        requested.append(name);
        descriptions.append(description);
        if (available.contains(name)) {
            return icon();
        }
        return std::nullopt;
    }
    std::optional<QIcon> assetImage(const QString& name) override
    {
        assetsRequested.append(name);
        if (assetAvailable) {
            return icon();
        }
        return std::nullopt;
    }
    // A filled 16x16 pixmap, so any successful lookup returns a non-null icon.
    static QIcon icon()
    {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::black);
        return QIcon(pixmap);
    }
    QStringList available;
    bool assetAvailable = false;
    QStringList requested;
    QStringList descriptions;
    QStringList assetsRequested;
};

struct Fixture {
    // The fixture keeps the item state and the image fake as shared pointers, so the test can
    // still read them after build() hands them to the controller.
    std::shared_ptr<FakeStatusItem::State> item = std::make_shared<FakeStatusItem::State>();
    std::shared_ptr<FakeImages> images = std::make_shared<FakeImages>();
    QStringList calls;
    std::unique_ptr<StatusMenuController> controller;

    void build()
    {
        // record(name) returns a callback that appends name to calls. The six callbacks are passed
        // in constructor order (refresh, apply, toggle, settings, diagnostics, menu-will-open),
        // and ItemsAndActionsCallTheirHandlers checks that mapping.
        const auto record = [this](const char* name) { return [this, name] { calls.append(QString::fromUtf8(name)); }; };
        controller = std::make_unique<StatusMenuController>(std::make_unique<FakeStatusItem>(item), images,
                                                            record("refresh"), record("apply"), record("toggle"),
                                                            record("settings"), record("diagnostics"), record("menuWillOpen"));
    }
};

// Sets only the display mode, desktop number, desktop name and paused flag. Every other field
// keeps its MenuBarStatusSnapshot default, and the "onboarding" rows below depend on that.
MenuBarStatusSnapshot snapshot(MenuBarDisplayMode mode, std::optional<qint64> number, std::optional<QString> name,
                               bool paused = false)
{
    MenuBarStatusSnapshot s;
    s.displayMode = mode;
    s.activeDesktopNumber = number;
    s.activeDesktopName = std::move(name);
    s.automationPaused = paused;
    return s;
}

// Worked cases: a name is trimmed ("  Writing \n" becomes "Writing"), and a whitespace-only name
// counts as absent. Number and name are joined as "Desktop 2 - Writing". When only one is present,
// only that part shows, and with neither the title is empty. iconOnly always gives an empty title.
TEST(StatusMenuControllerTests, TitleFollowsTheDisplayMode)
{
    using M = MenuBarDisplayMode;
    struct Case {
        MenuBarStatusSnapshot snapshot;
        QString title;
    };
    const std::vector<Case> cases{
        {snapshot(M::iconOnly, 2, QStringLiteral("Writing")), QString()},
        {snapshot(M::iconAndDesktopNumber, 2, QStringLiteral("Writing")), QStringLiteral("Desktop 2")},
        {snapshot(M::iconAndDesktopNumber, std::nullopt, QStringLiteral("Writing")), QString()},
        {snapshot(M::iconAndDesktopName, 2, QStringLiteral("  Writing \n")), QStringLiteral("Writing")},
        {snapshot(M::iconAndDesktopName, 2, QStringLiteral("   ")), QString()},
        {snapshot(M::iconDesktopNumberAndName, 2, QStringLiteral("Writing")), QStringLiteral("Desktop 2 - Writing")},
        {snapshot(M::iconDesktopNumberAndName, 2, std::nullopt), QStringLiteral("Desktop 2")},
        {snapshot(M::iconDesktopNumberAndName, std::nullopt, QStringLiteral("Writing")), QStringLiteral("Writing")},
        {snapshot(M::iconDesktopNumberAndName, std::nullopt, std::nullopt), QString()},
    };
    for (const Case& c : cases) {
        // Failures are labelled with what rowOf returns for this case, so a failing row can be
        // found.
        SCOPED_TRACE(varnulo::test::rowOf(cases, c));
        EXPECT_EQ(StatusMenuController::statusTitle(c.snapshot), c.title);
    }
}

// Whatever the display mode, the tool tip starts with "Varnulo", then adds the desktop number and
// the trimmed name. A blank name is dropped, and "automation paused" is appended only when paused.
TEST(StatusMenuControllerTests, ToolTipNamesDesktopAndPauseWhateverTheMode)
{
    using M = MenuBarDisplayMode;
    EXPECT_EQ(StatusMenuController::statusToolTip(snapshot(M::iconOnly, 2, QStringLiteral(" Writing "), true)),
              QStringLiteral("Varnulo, Desktop 2, Writing, automation paused"));
    EXPECT_EQ(StatusMenuController::statusToolTip(snapshot(M::iconAndDesktopName, std::nullopt, std::nullopt)),
              QStringLiteral("Varnulo"));
    EXPECT_EQ(StatusMenuController::statusToolTip(snapshot(M::iconAndDesktopName, 3, QStringLiteral(" "))),
              QStringLiteral("Varnulo, Desktop 3"));
}

// A name is custom only when, once trimmed, it is non-empty and not a default form. "Desktop 3"
// for desktop 3 and a bare "Desktop" give nullopt. "Desktop 4" on desktop 3 is kept, and so is
// "desktop 2", because the match is case-sensitive.
TEST(StatusMenuControllerTests, CustomDesktopName)
{
    EXPECT_EQ(StatusMenuController::customDesktopName(3, QStringLiteral("Desktop 3")), std::nullopt);
    EXPECT_EQ(StatusMenuController::customDesktopName(3, QStringLiteral(" Desktop ")), std::nullopt);
    EXPECT_EQ(StatusMenuController::customDesktopName(3, QStringLiteral("\n")), std::nullopt);
    EXPECT_EQ(StatusMenuController::customDesktopName(3, QStringLiteral("Desktop 4")), QStringLiteral("Desktop 4"));
    EXPECT_EQ(StatusMenuController::customDesktopName(2, QStringLiteral("desktop 2")), QStringLiteral("desktop 2"));
    EXPECT_EQ(StatusMenuController::customDesktopName(2, QStringLiteral(" Mail ")), QStringLiteral("Mail"));
}

// An empty uuid leaves s.uuid unset, which models a Space reported without a UUID.
SpaceSnapshot space(QString uuid, QString display, qint64 displayOrder, std::optional<qint64> global, bool current,
                    SpaceKind kind = SpaceKind::regularDesktop)
{
    SpaceSnapshot s;
    if (!uuid.isEmpty()) {
        s.uuid = SpaceUUID{uuid};
    }
    s.displayUUID = DisplayUUID{display};
    s.kind = kind;
    s.displayOrder = displayOrder;
    s.globalRegularDesktopOrder = global;
    s.isCurrentForDisplay = current;
    return s;
}

// A null activeDisplay leaves activeMenuBarDisplayUUID unset, which forces the summary to pick a
// display another way.
SpaceInventorySnapshot inventory(std::optional<QString> activeDisplay, QList<DisplaySnapshot> displays,
                                 QList<SpaceSnapshot> spaces)
{
    SpaceInventorySnapshot s;
    s.capturedAt = QDateTime::currentDateTimeUtc();
    if (activeDisplay) {
        s.activeMenuBarDisplayUUID = DisplayUUID{*activeDisplay};
    }
    s.displays = std::move(displays);
    s.spaces = std::move(spaces);
    return s;
}

// Each call makes a fresh random id, so two configurations that name the same Space stay distinct.
DesktopConfiguration desktop(QString spaceUUID, QString name, std::optional<qint64> global = std::nullopt,
                             std::optional<qint64> displayOrder = std::nullopt)
{
    DesktopConfiguration d;
    d.id = DesktopConfigurationID{QUuid::createUuid()};
    d.spaceUUID = SpaceUUID{std::move(spaceUUID)};
    d.name = std::move(name);
    d.lastSeenGlobalOrder = global;
    d.lastSeenDisplayOrder = displayOrder;
    return d;
}

TEST(StatusMenuControllerTests, ActiveDesktopSummary)
{
    using Summary = StatusMenuController::ActiveDesktopSummary;
    // MAIN's third constructor argument is true and OTHER's is false. With no active display the
    // summary comes from MAIN's current Space S3, even though OTHER is listed first.
    const DisplaySnapshot mainDisplay{DisplayUUID{QStringLiteral("MAIN")}, QStringLiteral("Screen"), true, false};
    const DisplaySnapshot other{DisplayUUID{QStringLiteral("OTHER")}, std::nullopt, false, false};
    const auto twoDisplays = inventory(std::nullopt, {other, mainDisplay},
                                       {space(QStringLiteral("S1"), QStringLiteral("OTHER"), 1, 1, true),
                                        space(QStringLiteral("S2"), QStringLiteral("MAIN"), 1, std::nullopt, false,
                                              SpaceKind::fullscreen),
                                        space(QStringLiteral("S3"), QStringLiteral("MAIN"), 2, 2, true)});

    struct Case {
        const char* name;
        QList<DesktopConfiguration> desktops;
        std::optional<SpaceInventorySnapshot> inventory;
        std::optional<Summary> expected;
    };
    // Worked rows: a stored global order of 7 beats the live order of 2. Of two desktops on S3,
    // the one whose stored order (2) matches the live order supplies the name. "Desktop 1" on S1
    // is a default name, so the name is nullopt. With no global order, the desktop's stored
    // display order (5) beats the Space's (3), and the Space's display order is used last.
    const std::vector<Case> cases{
        {"no inventory", {}, std::nullopt, std::nullopt},
        {"main display when no active one; live order without a desktop", {}, twoDisplays, Summary{2, std::nullopt}},
        {"stored global order wins", {desktop(QStringLiteral("S3"), QStringLiteral("Writing"), 7)}, twoDisplays,
         Summary{7, QStringLiteral("Writing")}},
        {"of two desktops with the Space, the one reconciling keeps live",
         {desktop(QStringLiteral("S3"), QStringLiteral("Stale"), 4), desktop(QStringLiteral("S3"), QStringLiteral("Writing"), 2)},
         twoDisplays, Summary{2, QStringLiteral("Writing")}},
        {"active menu-bar display chosen",
         {desktop(QStringLiteral("S1"), QStringLiteral("Desktop 1"))},
         inventory(QStringLiteral("OTHER"), {other, mainDisplay},
                   {space(QStringLiteral("S1"), QStringLiteral("OTHER"), 1, 1, true)}),
         Summary{1, std::nullopt}},
        {"no display at all", {}, inventory(std::nullopt, {other}, {space(QStringLiteral("S1"), QStringLiteral("OTHER"), 1, 1, true)}),
         std::nullopt},
        {"current Space without a UUID", {},
         inventory(QStringLiteral("MAIN"), {mainDisplay}, {space(QString(), QStringLiteral("MAIN"), 1, 1, true)}), std::nullopt},
        {"current Space not a desktop", {},
         inventory(QStringLiteral("MAIN"), {mainDisplay},
                   {space(QStringLiteral("F"), QStringLiteral("MAIN"), 1, std::nullopt, true, SpaceKind::fullscreen)}),
         std::nullopt},
        {"display order of desktop before the Space's", {desktop(QStringLiteral("S9"), QStringLiteral("Mail"), std::nullopt, 5)},
         inventory(QStringLiteral("MAIN"), {mainDisplay},
                   {space(QStringLiteral("S9"), QStringLiteral("MAIN"), 3, std::nullopt, true)}),
         Summary{5, QStringLiteral("Mail")}},
        {"Space display order last", {},
         inventory(QStringLiteral("MAIN"), {mainDisplay},
                   {space(QStringLiteral("S9"), QStringLiteral("MAIN"), 3, std::nullopt, true)}),
         Summary{3, std::nullopt}},
    };
    for (const Case& c : cases) {
        // The optional summaries are compared directly, and each failure is tagged with the case
        // name.
        EXPECT_EQ(StatusMenuController::activeDesktopSummary(c.desktops, c.inventory), c.expected) << c.name;
    }
}

// A missing inventory and a current Space without a UUID both give the same "unavailable" message.
// Switching separate Spaces off gives the "limited" message instead. The working inventory, which
// keeps the helper's default for screensHaveSeparateSpaces, gives no message.
TEST(StatusMenuControllerTests, DegradedMessage)
{
    const DisplaySnapshot mainDisplay{DisplayUUID{QStringLiteral("MAIN")}, std::nullopt, true, true};
    auto working = inventory(QStringLiteral("MAIN"), {mainDisplay}, {space(QStringLiteral("S1"), QStringLiteral("MAIN"), 1, 1, true)});
    auto separateOff = working;
    separateOff.screensHaveSeparateSpaces = false;
    auto noUUIDs = inventory(QStringLiteral("MAIN"), {mainDisplay}, {space(QString(), QStringLiteral("MAIN"), 1, 1, true)});
    EXPECT_EQ(StatusMenuController::degradedMessage(std::nullopt), QStringLiteral("Desktop detection unavailable."));
    EXPECT_EQ(StatusMenuController::degradedMessage(separateOff),
              QStringLiteral("Desktop detection is limited because Displays have separate Spaces is off."));
    EXPECT_EQ(StatusMenuController::degradedMessage(noUUIDs), QStringLiteral("Desktop detection unavailable."));
    EXPECT_EQ(StatusMenuController::degradedMessage(working), std::nullopt);
}

TEST(StatusMenuControllerTests, InstallsTheMenuAndShowsTheInitialSnapshot)
{
    Fixture f;
    // The fourth requested symbol is the first available one, so lookup stops there.
    // "desktopcomputer" is never asked for, and the asset is not consulted.
    f.images->available = {QStringLiteral("rectangle.3.group.fill"), QStringLiteral("desktopcomputer")};
    f.build();
    EXPECT_EQ(f.images->requested, (QStringList{QStringLiteral("rectangle.fill.on.rectangle.angled.fill"),
                                                QStringLiteral("inset.filled.rectangle.on.rectangle"),
                                                QStringLiteral("rectangle.on.rectangle.badge.gearshape"),
                                                QStringLiteral("rectangle.3.group.fill")}));
    EXPECT_TRUE(f.images->assetsRequested.isEmpty());
    ASSERT_TRUE(f.item->image);
    // A mask icon lets the tray tint the image to match the menu bar.
    EXPECT_TRUE(f.item->image->isMask());
    EXPECT_EQ(f.item->title, QString());
    EXPECT_EQ(f.item->toolTip, QStringLiteral("Varnulo"));
    EXPECT_EQ(f.item->accessibilityLabel, QStringLiteral("Varnulo"));

    QMenu* menu = f.controller->menu();
    ASSERT_EQ(f.item->menu, menu);
    const QList<QAction*> actions = menu->actions();
    // The eight entries are: status line, separator, pause, apply, separator, settings, separator,
    // quit.
    ASSERT_EQ(actions.size(), 8);
    QStringList texts;
    for (QAction* action : actions) {
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Finish onboarding first."), QStringLiteral("-"),
                                  QStringLiteral("Pause Automation"), QStringLiteral("Apply Current Desktop Rules"),
                                  QStringLiteral("-"), QStringLiteral("Open Settings"), QStringLiteral("-"),
                                  QStringLiteral("Quit Varnulo")}));
    // In the default snapshot the status line is informational. It is disabled but visible, and so
    // is the separator that follows it.
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[0]->isVisible());
    EXPECT_TRUE(actions[1]->isVisible());
    EXPECT_FALSE(f.controller->applyCurrentDesktopItem()->isEnabled());
    EXPECT_EQ(f.controller->applyCurrentDesktopItemToolTip(), QStringLiteral("Finish onboarding first."));
    // A tray menu cannot take key strokes, so it shows no shortcut.
    for (QAction* action : actions) {
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    }
}

TEST(StatusMenuControllerTests, IconFallsBackToTheAssetThenToNothing)
{
    Fixture withAsset;
    withAsset.images->assetAvailable = true;
    withAsset.build();
    // With no symbol available, all five names are tried, one more than the four above, before the
    // single asset lookup.
    EXPECT_EQ(withAsset.images->requested.size(), 5);
    EXPECT_EQ(withAsset.images->assetsRequested, QStringList{QStringLiteral("StatusBarIcon")});
    EXPECT_TRUE(withAsset.item->image);
    // Every symbol request carries the same accessibility description.
    for (const QString& description : withAsset.images->descriptions) {
        EXPECT_EQ(description, QStringLiteral("Varnulo"));
    }

    Fixture nothing;
    nothing.build();
    // When every lookup fails, setImage is still called with no image, and the title stays empty
    // rather than showing text in its place.
    EXPECT_TRUE(nothing.item->imageSet);
    EXPECT_FALSE(nothing.item->image);
    EXPECT_EQ(nothing.item->title, QString());
}

// One controller is reused for every row, so each row also checks that updateStatus overwrites the
// state left by the previous row.
TEST(StatusMenuControllerTests, UpdateShowsPauseApplyAndStatusLine)
{
    Fixture f;
    f.build();
    struct Case {
        const char* name;
        MenuBarStatusSnapshot snapshot;
        QString pauseTitle;
        bool checked;
        bool applyEnabled;
        std::optional<QString> applyToolTip;
        std::optional<QString> statusLine;
    };
    // ready is the only row that can apply, and it is also paused, so it covers the "Resume
    // Automation" title and the checked state together.
    MenuBarStatusSnapshot ready = snapshot(MenuBarDisplayMode::iconDesktopNumberAndName, 2, QStringLiteral("Writing"), true);
    ready.onboardingCompleted = true;
    ready.canApplyCurrentDesktop = true;
    ready.applyDisabledReason = std::nullopt;
    MenuBarStatusSnapshot onboarding = snapshot(MenuBarDisplayMode::iconOnly, 1, std::nullopt);
    MenuBarStatusSnapshot onboardingDegraded = onboarding;
    onboardingDegraded.degradedMessage = QStringLiteral("Desktop detection unavailable.");
    MenuBarStatusSnapshot separateOff = snapshot(MenuBarDisplayMode::iconOnly, std::nullopt, std::nullopt);
    separateOff.onboardingCompleted = true;
    separateOff.applyDisabledReason = ApplyDisabledReason::inventoryUnavailable;
    separateOff.degradedMessage = QStringLiteral("Desktop detection is limited because Displays have separate Spaces is off.");
    MenuBarStatusSnapshot unresolved = separateOff;
    unresolved.applyDisabledReason = ApplyDisabledReason::currentDesktopUnresolved;
    unresolved.degradedMessage = std::nullopt;
    // Rules shown by the rows: while onboarding, the apply tool tip is the onboarding message, but
    // a degraded message takes over the status line. After onboarding, the tool tip comes from
    // applyDisabledReason and the status line from the degraded message. When there is no degraded
    // message, the disabled reason's text fills the status line. Only ready hides both the status
    // line and its separator.
    const std::vector<Case> cases{
        {"ready and paused", ready, QStringLiteral("Resume Automation"), true, true, std::nullopt, std::nullopt},
        {"onboarding", onboarding, QStringLiteral("Pause Automation"), false, false,
         QStringLiteral("Finish onboarding first."), QStringLiteral("Finish onboarding first.")},
        {"onboarding with degraded detection", onboardingDegraded, QStringLiteral("Pause Automation"), false, false,
         QStringLiteral("Finish onboarding first."), QStringLiteral("Desktop detection unavailable.")},
        {"separate spaces off", separateOff, QStringLiteral("Pause Automation"), false, false,
         QStringLiteral("Desktop detection unavailable."),
         QStringLiteral("Desktop detection is limited because Displays have separate Spaces is off.")},
        {"unresolved", unresolved, QStringLiteral("Pause Automation"), false, false,
         QStringLiteral("Current Desktop cannot be resolved."), QStringLiteral("Current Desktop cannot be resolved.")},
    };
    for (const Case& c : cases) {
        // The snapshot is stored directly, and updateStatus then pushes it to the menu and to the
        // item.
        f.controller->currentSnapshot = c.snapshot;
        f.controller->updateStatus();
        EXPECT_EQ(f.controller->pauseAutomationItem()->text(), c.pauseTitle) << c.name;
        EXPECT_EQ(f.controller->pauseAutomationItem()->isChecked(), c.checked) << c.name;
        EXPECT_EQ(f.controller->applyCurrentDesktopItem()->isEnabled(), c.applyEnabled) << c.name;
        EXPECT_EQ(f.controller->applyCurrentDesktopItemToolTip(), c.applyToolTip) << c.name;
        EXPECT_EQ(f.controller->degradedStateItem()->isVisible(), c.statusLine.has_value()) << c.name;
        EXPECT_EQ(f.controller->degradedStateSeparatorItem()->isVisible(), c.statusLine.has_value()) << c.name;
        if (c.statusLine) {
            EXPECT_EQ(f.controller->degradedStateItem()->text(), *c.statusLine) << c.name;
        }
        EXPECT_EQ(f.item->title, StatusMenuController::statusTitle(c.snapshot)) << c.name;
        EXPECT_EQ(f.item->toolTip, StatusMenuController::statusToolTip(c.snapshot)) << c.name;
    }
    // The last row (unresolved, iconOnly) leaves an empty title. Applying ready then shows the
    // number-and-name title and the paused tool tip on the same item.
    EXPECT_EQ(f.item->title, QString());
    f.controller->currentSnapshot = ready;
    f.controller->updateStatus();
    EXPECT_EQ(f.item->title, QStringLiteral("Desktop 2 - Writing"));
    EXPECT_EQ(f.item->toolTip, QStringLiteral("Varnulo, Desktop 2, Writing, automation paused"));
}

TEST(StatusMenuControllerTests, ItemsAndActionsCallTheirHandlers)
{
    Fixture f;
    f.build();
    // Apply starts disabled, so the snapshot is made applicable and pushed before the action is
    // triggered.
    f.controller->currentSnapshot.canApplyCurrentDesktop = true;
    f.controller->currentSnapshot.applyDisabledReason = std::nullopt;
    f.controller->updateStatus();
    f.controller->pauseAutomationItem()->trigger();
    f.controller->applyCurrentDesktopItem()->trigger();
    f.controller->openSettingsItem()->trigger();
    f.controller->refreshDesktopInventory();
    f.controller->openDiagnostics();
    // Calls are recorded in trigger order. refreshDesktopInventory and openDiagnostics reach their
    // handlers without a menu action.
    EXPECT_EQ(f.calls, (QStringList{QStringLiteral("toggle"), QStringLiteral("apply"), QStringLiteral("settings"),
                                    QStringLiteral("refresh"), QStringLiteral("diagnostics")}));
}

TEST(StatusMenuControllerTests, MenuOpeningCallsTheHandlerThenShowsTheStoredSnapshot)
{
    Fixture f;
    f.build();
    MenuBarStatusSnapshot paused;
    paused.automationPaused = true;
    // The paused snapshot is stored without calling updateStatus, so only the menu-opening path
    // can make it show "Resume Automation".
    f.controller->currentSnapshot = paused;
    Q_EMIT f.controller->menu()->aboutToShow();
    // Opening the menu runs only the menu-will-open handler, then shows the stored snapshot.
    EXPECT_EQ(f.calls, QStringList{QStringLiteral("menuWillOpen")});
    EXPECT_EQ(f.controller->pauseAutomationItem()->text(), QStringLiteral("Resume Automation"));
}

} // namespace
} // namespace varnulo
