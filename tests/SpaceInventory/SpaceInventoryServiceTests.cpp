/*
 * Exercises SpaceInventoryService against in-memory fakes for the SkyLight client, the Spaces
 * preferences and the screen list, and exercises DisplayInventoryProvider on its own. Each capture
 * builds a fresh service over the fixture's shared fakes and runs its coroutine to completion with
 * runTask. Fake state such as recorded calls and read counts therefore builds up across captures
 * within one test. The tests pin down how layout errors map to failure kinds, how desktops are
 * numbered and marked current, and where space UUIDs come from. They also cover when a capture
 * succeeds, is degraded or fails.
 */
#include "SpaceInventory/DisplayInventoryProvider.h"
#include "SpaceInventory/SkyLightClientError.h"
#include "SpaceInventory/SpaceInventoryService.h"

#include "SpaceInventoryTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace varnulo;
using namespace varnulo::test;

namespace {

// Scripted SkyLight client. failedSymbols() hands back symbols, and both queries append their name
// to calls so a test can check which ran and in what order. layout is swapped per case to return a
// layout or throw.
class FakeSkyLight : public SkyLightClientProviding {
public:
    QStringList symbols;
    std::optional<QString> menuBar;
    bool menuBarFails = false;
    // The default empty layout yields a degraded result when screens exist, not a failure.
    std::function<QList<SkyLightDisplaySpaces>()> layout = [] { return QList<SkyLightDisplaySpaces>{}; };
    QStringList calls;

    QStringList failedSymbols() const override { return symbols; }
    std::optional<QString> activeMenuBarDisplayIdentifier() override
    {
        calls.append(QStringLiteral("menuBar"));
        if (menuBarFails) {
            // A failing menu-bar query does not fail the capture. The preferences test sets this
            // and still gets a snapshot, just with no menu-bar display.
            throw SkyLightClientError::unavailable(symbols);
        }
        return menuBar;
    }
    QList<SkyLightDisplaySpaces> managedDisplaySpaces() override
    {
        calls.append(QStringLiteral("layout"));
        return layout();
    }
};

// Each query counts as one whole read. A capture needs both the known set and the managed-id
// pairs, so the single-read check below holds only if it gets them together through
// spaceIdentities().
class FakePlist : public SpacePlistReading {
public:
    QSet<SpaceUUID> known;
    QHash<ManagedSpaceID, SpaceUUID> pairs;
    int reads = 0; // whole reads of the preferences
    QSet<SpaceUUID> knownSpaceUUIDs() override
    {
        ++reads;
        return known;
    }
    QHash<ManagedSpaceID, SpaceUUID> spaceUUIDsByManagedSpaceID() override
    {
        ++reads;
        return pairs;
    }
    Identities spaceIdentities() override
    {
        ++reads;
        return {known, pairs};
    }
};

class FakeScreens : public ScreenListProviding {
public:
    QList<ScreenDescription> list;
    QList<ScreenDescription> screens() const override { return list; }
    bool screensHaveSeparateSpaces() const override { return true; }
};

// Builds one window-server space. A missing UUID or managed id stays absent, so tests can exercise
// the fill-in rules.
SkyLightSpace serverSpace(std::optional<QString> uuid, std::optional<quint64> managed, SpaceKind kind, qint64 order)
{
    return SkyLightSpace{uuid ? std::optional<SpaceUUID>(SpaceUUID{*uuid}) : std::nullopt,
                         managed ? std::optional<ManagedSpaceID>(ManagedSpaceID{*managed}) : std::nullopt, kind, order};
}

// Builds one display entry of the layout. With neither current id given, no space on it can be
// marked current.
SkyLightDisplaySpaces serverDisplay(const QString& id, QList<SkyLightSpace> spaces, std::optional<quint64> currentManaged = {},
                                    std::optional<QString> currentUUID = {})
{
    SkyLightDisplaySpaces display;
    display.displayIdentifier = DisplayUUID{id};
    display.currentManagedSpaceID = currentManaged ? std::optional<ManagedSpaceID>(ManagedSpaceID{*currentManaged}) : std::nullopt;
    display.currentSpaceUUID = currentUUID ? std::optional<SpaceUUID>(SpaceUUID{*currentUUID}) : std::nullopt;
    display.spaces = std::move(spaces);
    return display;
}

class SpaceInventoryServiceTest : public ::testing::Test {
protected:
    // Two screens in this order: SCREEN-A is main and SCREEN-B is not. Snapshots list these
    // displays first, in this order.
    SpaceInventoryServiceTest()
    {
        screens->list = {ScreenDescription{QStringLiteral("SCREEN-A"), QStringLiteral("Built-in"), true},
                         ScreenDescription{QStringLiteral("SCREEN-B"), QStringLiteral("External"), false}};
    }

    // Builds a new service on each call, with a fixed OS version text, and waits for its capture.
    // reason reappears in the failure's rawDetails under the key reason.
    SpaceInventoryCaptureResult capture(InventoryRefreshReason reason = InventoryRefreshReason::appLaunch)
    {
        SpaceInventoryService service(skyLight, plist, std::make_shared<DisplayInventoryProvider>(screens),
                                      [] { return QStringLiteral("Test OS 1.0"); });
        return runTask(service.captureInventory(reason));
    }

    std::shared_ptr<FakeSkyLight> skyLight = std::make_shared<FakeSkyLight>();
    std::shared_ptr<FakePlist> plist = std::make_shared<FakePlist>();
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
};

} // namespace

// With no screens the capture fails before the layout is asked for. The failure carries no failed
// symbols even though the client reports one. It keeps the preferences' known UUIDs as partial
// data and records only the reason.
TEST_F(SpaceInventoryServiceTest, NoScreensFailsWithNoDisplaysWithoutReadingTheLayout)
{
    screens->list.clear();
    skyLight->symbols = {QStringLiteral("SkyLight.framework")};
    plist->known = {SpaceUUID{QStringLiteral("K")}};
    const auto result = capture(InventoryRefreshReason::manualRefresh);
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.failure()->kind, SpaceInventoryFailureKind::noDisplays);
    EXPECT_EQ(result.failure()->message, QStringLiteral("No displays were available from AppKit/CoreGraphics."));
    EXPECT_TRUE(result.failure()->failedSymbols.isEmpty());
    EXPECT_EQ(result.failure()->partialPlistKnownSpaceUUIDs, plist->known);
    EXPECT_EQ(result.failure()->rawDetails, (QMap<QString, QString>{{QStringLiteral("reason"), QStringLiteral("manualRefresh")}}));
    EXPECT_EQ(result.failure()->macOSVersion, QStringLiteral("Test OS 1.0"));
    EXPECT_FALSE(skyLight->calls.contains(QStringLiteral("layout")));
}

TEST_F(SpaceInventoryServiceTest, LayoutErrorsMapToFailureKinds)
{
    struct Case {
        const char* name;
        std::function<QList<SkyLightDisplaySpaces>()> layout;
        SpaceInventoryFailureKind kind;
        QString message;
    };
    // Each thrown error maps to one kind. invalidPayload keeps its text as the message, and
    // unavailable gets a fixed sentence naming the symbols it carries. Any other Error passes its
    // text through.
    const std::vector<Case> cases = {
        {"nil payload", [] () -> QList<SkyLightDisplaySpaces> {
             throw SkyLightClientError::invalidPayload(QStringLiteral("CGSCopyManagedDisplaySpaces returned nil")); },
         SpaceInventoryFailureKind::skyLightSchemaMismatch, QStringLiteral("CGSCopyManagedDisplaySpaces returned nil")},
        {"unavailable", [] () -> QList<SkyLightDisplaySpaces> {
             throw SkyLightClientError::unavailable({QStringLiteral("CGSCopyManagedDisplaySpaces")}); },
         SpaceInventoryFailureKind::symbolLoadFailed,
         QStringLiteral("SkyLight inventory is unavailable. Failed symbols: CGSCopyManagedDisplaySpaces")},
        {"other error", [] () -> QList<SkyLightDisplaySpaces> { throw Error(QStringLiteral("The X display could not be read.")); },
         SpaceInventoryFailureKind::underlying, QStringLiteral("The X display could not be read.")},
    };
    // Set once for all cases: whatever is thrown, the failure's failedSymbols equals the client's
    // failedSymbols() list.
    skyLight->symbols = {QStringLiteral("CGSCopyManagedDisplaySpaces")};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        skyLight->layout = entry.layout;
        const auto result = capture(InventoryRefreshReason::periodicRefresh);
        ASSERT_TRUE(result.isFailure());
        EXPECT_EQ(result.failure()->kind, entry.kind);
        EXPECT_EQ(result.failure()->message, entry.message);
        EXPECT_EQ(result.failure()->failedSymbols, skyLight->symbols);
        EXPECT_EQ(result.failure()->rawDetails.value(QStringLiteral("reason")), QStringLiteral("periodicRefresh"));
    }
}

TEST_F(SpaceInventoryServiceTest, NumbersRegularDesktopsAcrossDisplaysInWindowServerOrder)
{
    skyLight->menuBar = QStringLiteral("SCREEN-B");
    // The window server lists SCREEN-B before SCREEN-A and adds a display that no screen matches.
    // Spaces follow this order, not the screen list's.
    skyLight->layout = [] {
        return QList<SkyLightDisplaySpaces>{
            serverDisplay(QStringLiteral("SCREEN-B"),
                          {serverSpace(QStringLiteral("B1"), 11, SpaceKind::regularDesktop, 1),
                           serverSpace(QStringLiteral("BF"), 12, SpaceKind::fullscreen, 2),
                           serverSpace(QStringLiteral("B2"), 13, SpaceKind::regularDesktop, 3)},
                          13),
            serverDisplay(QStringLiteral("SCREEN-A"),
                          {serverSpace(QStringLiteral("A1"), 1, SpaceKind::regularDesktop, 1),
                           serverSpace(QStringLiteral("A2"), 2, SpaceKind::regularDesktop, 2),
                           serverSpace(QStringLiteral("A3"), 3, SpaceKind::regularDesktop, 3)},
                          1),
            serverDisplay(QStringLiteral("SERVER-ONLY"), {}),
        };
    };
    const auto result = capture();
    ASSERT_TRUE(result.isSuccess());
    const auto& snapshot = *result.snapshot();
    QStringList order;
    QList<std::optional<qint64>> global;
    QList<qint64> displayOrder;
    for (const auto& space : snapshot.spaces) {
        order.append(space.uuid->rawValue);
        global.append(space.globalRegularDesktopOrder);
        displayOrder.append(space.displayOrder);
    }
    EXPECT_EQ(order, (QStringList{u"B1"_s, u"BF"_s, u"B2"_s, u"A1"_s, u"A2"_s, u"A3"_s}));
    // Global numbers count regular desktops only, across displays in layout order: B1=1, BF gets
    // none, B2=2, then A1..A3=3..5. displayOrder restarts at 1 on each display and counts the
    // fullscreen space too.
    EXPECT_EQ(global, (QList<std::optional<qint64>>{1, std::nullopt, 2, 3, 4, 5}));
    EXPECT_EQ(displayOrder, (QList<qint64>{1, 2, 3, 1, 2, 3}));
    // Each display's current managed id picks its current space: 13 marks B2 (index 2) and 1 marks
    // A1 (index 3).
    EXPECT_TRUE(snapshot.spaces[2].isCurrentForDisplay);
    EXPECT_TRUE(snapshot.spaces[3].isCurrentForDisplay);
    EXPECT_FALSE(snapshot.spaces[0].isCurrentForDisplay);

    // Displays follow the screen list first. Then comes the layout-only display, which has no
    // name, is not main and is not the menu-bar display.
    ASSERT_EQ(snapshot.displays.size(), 3);
    EXPECT_EQ(snapshot.displays[0], (DisplaySnapshot{DisplayUUID{u"SCREEN-A"_s}, QStringLiteral("Built-in"), true, false}));
    EXPECT_EQ(snapshot.displays[1], (DisplaySnapshot{DisplayUUID{u"SCREEN-B"_s}, QStringLiteral("External"), false, true}));
    EXPECT_EQ(snapshot.displays[2], (DisplaySnapshot{DisplayUUID{u"SERVER-ONLY"_s}, std::nullopt, false, false}));
    EXPECT_EQ(snapshot.activeMenuBarDisplayUUID, DisplayUUID{QStringLiteral("SCREEN-B")});
    // The menu-bar display is asked for once, before the layout.
    EXPECT_EQ(skyLight->calls, (QStringList{QStringLiteral("menuBar"), QStringLiteral("layout")}));
}

TEST_F(SpaceInventoryServiceTest, FillsUuidsFromPreferencesThenSyntheticForRegularDesktopsOnly)
{
    // Managed id 8 maps to FROM-PLIST. known also holds GONE, which no space uses but which still
    // reaches the snapshot.
    plist->pairs = {{ManagedSpaceID{8}, SpaceUUID{QStringLiteral("FROM-PLIST")}}};
    plist->known = {SpaceUUID{QStringLiteral("FROM-PLIST")}, SpaceUUID{QStringLiteral("GONE")}};
    skyLight->menuBarFails = true;
    skyLight->layout = [] {
        return QList<SkyLightDisplaySpaces>{serverDisplay(
            QStringLiteral("SCREEN-A"),
            {serverSpace(std::nullopt, 7, SpaceKind::regularDesktop, 1), serverSpace(std::nullopt, 8, SpaceKind::regularDesktop, 2),
             serverSpace(std::nullopt, 9, SpaceKind::fullscreen, 3), serverSpace(std::nullopt, std::nullopt, SpaceKind::regularDesktop, 4),
             serverSpace(QStringLiteral("OWN"), 8, SpaceKind::regularDesktop, 5)})};
    };
    const auto result = capture();
    ASSERT_TRUE(result.isSuccess());
    const auto& spaces = result.snapshot()->spaces;
    // Fill-in order is the space's own UUID, then the preferences' pair for its managed id, then a
    // synthetic managed-space:<id>. Only regular desktops with a managed id are filled. The
    // fullscreen space (9) and the desktop with no id stay empty, and OWN wins over the pair for
    // 8.
    EXPECT_EQ(spaces[0].uuid, SpaceUUID{QStringLiteral("managed-space:7")});
    EXPECT_EQ(spaces[1].uuid, SpaceUUID{QStringLiteral("FROM-PLIST")});
    EXPECT_FALSE(spaces[2].uuid);
    EXPECT_FALSE(spaces[3].uuid);
    EXPECT_EQ(spaces[4].uuid, SpaceUUID{QStringLiteral("OWN")});
    EXPECT_EQ(result.snapshot()->plistKnownSpaceUUIDs, plist->known);
    EXPECT_EQ(plist->reads, 1); // one read of the preferences per capture
    EXPECT_FALSE(result.snapshot()->activeMenuBarDisplayUUID);
    for (const auto& display : result.snapshot()->displays) {
        EXPECT_FALSE(display.isActiveMenuBarDisplay);
    }
}

TEST_F(SpaceInventoryServiceTest, CurrentSpaceRuleComparesNumbersBeforeUuids)
{
    struct Case {
        const char* name;
        std::optional<quint64> currentManaged;
        std::optional<QString> currentUUID;
        SkyLightSpace space;
        bool expected;
    };
    // When the display reports a current managed id and the space has one, the numbers alone
    // decide, whatever the UUIDs say. Otherwise the display's current UUID is compared with the
    // space's UUID as reported. The last case shows this happens before filling in: the synthetic
    // managed-space:6 it would get does not match.
    const std::vector<Case> cases = {
        {"uuid only on the display", std::nullopt, QStringLiteral("U"), serverSpace(QStringLiteral("U"), 4, SpaceKind::regularDesktop, 1), true},
        {"numbers decide", 5, QStringLiteral("U"), serverSpace(QStringLiteral("U"), 6, SpaceKind::regularDesktop, 1), false},
        {"numbers equal", 6, QStringLiteral("V"), serverSpace(QStringLiteral("U"), 6, SpaceKind::regularDesktop, 1), true},
        {"nothing to compare", std::nullopt, std::nullopt, serverSpace(QStringLiteral("U"), 6, SpaceKind::regularDesktop, 1), false},
        {"uuid compared before filling in", std::nullopt, QStringLiteral("managed-space:6"),
         serverSpace(std::nullopt, 6, SpaceKind::regularDesktop, 1), false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        skyLight->layout = [&] {
            return QList<SkyLightDisplaySpaces>{serverDisplay(QStringLiteral("SCREEN-A"), {entry.space}, entry.currentManaged, entry.currentUUID)};
        };
        const auto result = capture();
        ASSERT_TRUE(result.snapshot());
        EXPECT_EQ(result.snapshot()->spaces[0].isCurrentForDisplay, entry.expected);
    }
}

TEST_F(SpaceInventoryServiceTest, NoRegularDesktopIsDegradedWithSpaceCount)
{
    plist->known = {SpaceUUID{QStringLiteral("K")}};
    // One fullscreen and one unknown space, so there is no regular desktop.
    skyLight->layout = [] {
        return QList<SkyLightDisplaySpaces>{serverDisplay(
            QStringLiteral("SCREEN-A"),
            {serverSpace(QStringLiteral("F1"), 1, SpaceKind::fullscreen, 1), serverSpace(QStringLiteral("F2"), 2, SpaceKind::unknown, 2)})};
    };
    const auto result = capture(InventoryRefreshReason::screenParametersChanged);
    // Degraded keeps the snapshot alongside the failure. spaceCount counts every space the layout
    // returned, here 2.
    ASSERT_TRUE(result.isDegraded());
    ASSERT_TRUE(result.snapshot());
    EXPECT_EQ(result.failure()->kind, SpaceInventoryFailureKind::noRegularDesktops);
    EXPECT_EQ(result.failure()->message, QStringLiteral("SkyLight returned no regular Desktop spaces."));
    EXPECT_EQ(result.failure()->rawDetails,
              (QMap<QString, QString>{{QStringLiteral("reason"), QStringLiteral("screenParametersChanged")},
                                      {QStringLiteral("spaceCount"), QStringLiteral("2")}}));
    EXPECT_EQ(result.failure()->partialPlistKnownSpaceUUIDs, plist->known);
    // symbols is empty in this test, and the context then has no failedSymbols key.
    EXPECT_FALSE(result.diagnosticsContext().contains(QStringLiteral("failedSymbols")));

    // An empty layout with screens present is also degraded, with spaceCount 0, rather than a
    // noDisplays failure.
    skyLight->layout = [] { return QList<SkyLightDisplaySpaces>{}; };
    const auto empty = capture();
    ASSERT_TRUE(empty.isDegraded());
    EXPECT_EQ(empty.failure()->rawDetails.value(QStringLiteral("spaceCount")), QStringLiteral("0"));
}

// A screen without an identifier is dropped, even the main one, so neither kept display is main.
// The menu-bar id must match exactly, case included: bbbb marks nothing and BBBB marks the third
// screen. With no id, nothing is marked. A default-constructed provider yields no displays.
TEST(DisplayInventoryProvider, SkipsScreensWithoutIdentityAndComparesMenuBarExactly)
{
    auto screens = std::make_shared<FakeScreens>();
    screens->list = {ScreenDescription{QStringLiteral("AAAA"), QStringLiteral("One"), false},
                     ScreenDescription{std::nullopt, QStringLiteral("No identity"), true},
                     ScreenDescription{QStringLiteral("BBBB"), QStringLiteral("Three"), false}};
    const DisplayInventoryProvider provider(screens);
    auto displays = provider.displaySnapshots(DisplayUUID{QStringLiteral("bbbb")});
    ASSERT_EQ(displays.size(), 2);
    EXPECT_EQ(displays[0].uuid.rawValue, QStringLiteral("AAAA"));
    EXPECT_EQ(displays[1].uuid.rawValue, QStringLiteral("BBBB"));
    EXPECT_FALSE(displays[1].isActiveMenuBarDisplay);
    EXPECT_FALSE(displays[0].isMain || displays[1].isMain);
    displays = provider.displaySnapshots(DisplayUUID{QStringLiteral("BBBB")});
    EXPECT_TRUE(displays[1].isActiveMenuBarDisplay);
    displays = provider.displaySnapshots(std::nullopt);
    EXPECT_FALSE(displays[0].isActiveMenuBarDisplay || displays[1].isActiveMenuBarDisplay);
    EXPECT_TRUE(DisplayInventoryProvider().displaySnapshots(std::nullopt).isEmpty());
}
