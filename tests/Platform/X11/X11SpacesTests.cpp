/*
 * Tests the X11 backend of the space inventory: Qt screen identities, the observer list and the
 * screen notifier, how EWMH desktop state becomes the shared display-space payload, and capture
 * and monitoring against a live X display. The pure tests need no display. X11Test skips unless
 * DISPLAY is set and wmctrl lists desktops, and after each test it sets the count back to four and
 * the current desktop to 0, so each live test may assume four desktops. Live tests change desktops
 * with wmctrl or raw xcb property writes. They then wait with waitUntil or a server round trip
 * plus drainEvents before checking notification counts, events or snapshots.
 */
#include "Configuration/ConfigurationStore.h"
#include "Fakes/RecordingDiagnosticsLogger.h"
#include "Platform/X11/HostSpaceInventory.h"
#include "Platform/X11/NotificationObservers.h"
#include "Platform/X11/QtScreenList.h"
#include "Platform/X11/QtScreenParametersNotifier.h"
#include "Platform/X11/X11ActiveSpaceNotifier.h"
#include "Platform/X11/X11DesktopConnection.h"
#include "Platform/X11/X11DesktopLayoutNotifier.h"
#include "Platform/X11/X11DesktopNumbering.h"
#include "Platform/X11/X11SpacesClient.h"
#include "SpaceInventory/SkyLightPayloadReader.h"
#include "SpaceInventory/SpaceInventoryCoordinator.h"
#include "SpaceInventory/SpaceMonitor.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QFileInfo>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace varnulo;
using namespace varnulo::test;
using namespace std::chrono_literals;

namespace {

// Only checks that the variable is non-empty; whether a server is reachable is left to the
// fixture's wmctrl probe.
bool haveDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

// QProcess::execute returns the exit code, or a negative value when wmctrl cannot start or
// crashes, so any of those gives false.
bool runWmctrl(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("wmctrl"), arguments) == 0;
}

// Opens a new connection on every call, so each poll reads the root properties as the server holds
// them at that moment.
std::optional<X11DesktopState> desktopState()
{
    X11DesktopConnection connection;
    return connection.readDesktopState();
}

// The window manager applies a wmctrl request after wmctrl has sent it, so the properties are
// polled for up to ten seconds rather than read once; a null current means only the count must
// match.
bool waitForDesktops(quint32 count, std::optional<quint32> current = std::nullopt)
{
    return waitUntil(
        [&] {
            const auto state = desktopState();
            return state && state->numberOfDesktops == count && (!current || state->currentDesktop == current);
        },
        10s);
}

// Fixture for tests that drive a real window manager; every test using it starts from whatever
// desktop it selects itself and relies on TearDown to leave four desktops behind.
class X11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveDisplay()) {
            GTEST_SKIP() << "needs an X display with an EWMH window manager (DISPLAY is not set)";
        }
        // Ask an independent client first, so a broken reader fails here instead of skipping.
        QProcess wmctrl;
        wmctrl.start(QStringLiteral("wmctrl"), {QStringLiteral("-d")});
        // A timeout of 30 seconds, a crash, a nonzero exit or empty output all count as a setup
        // without EWMH desktops and skip the test.
        if (!wmctrl.waitForFinished(30000) || wmctrl.exitStatus() != QProcess::NormalExit || wmctrl.exitCode() != 0
            || wmctrl.readAllStandardOutput().trimmed().isEmpty()) {
            GTEST_SKIP() << "the window manager announces no EWMH desktops (wmctrl -d lists none)";
        }
        const auto state = desktopState();
        ASSERT_TRUE(state && state->numberOfDesktops) << "wmctrl lists desktops, but the reader finds none";
    }
    void TearDown() override
    {
        // Runs only when the display is still readable. It sets the count before switching to
        // desktop 0, and it ignores the wait results so that a slow window manager cannot turn
        // cleanup into a failure.
        if (haveDisplay() && desktopState()) {
            runWmctrl({QStringLiteral("-n"), QStringLiteral("4")});
            waitForDesktops(4);
            runWmctrl({QStringLiteral("-s"), QStringLiteral("0")});
            waitForDesktops(4, 0);
        }
    }
};

} // namespace

// Needs at least one screen; checks that identities are upper-case SHA-1 name-based UUIDs, equal
// across two calls, with exactly one main screen and the primary UUID matching the primary
// screen's.
TEST(QtScreenList, IdentitiesAreStableUpperCaseNameBasedUuids)
{
    const QtScreenList screens;
    const auto list = screens.screens();
    ASSERT_FALSE(list.isEmpty());
    for (const auto& screen : list) {
        ASSERT_TRUE(screen.displayUUID);
        EXPECT_EQ(*screen.displayUUID, screen.displayUUID->toUpper());
        EXPECT_EQ(QUuid::fromString(*screen.displayUUID).version(), QUuid::Sha1);
    }
    EXPECT_EQ(list, screens.screens());
    EXPECT_EQ(std::count_if(list.cbegin(), list.cend(), [](const ScreenDescription& s) { return s.isMain; }), 1);
    EXPECT_EQ(QtScreenList::primaryDisplayUUID(), QtScreenList::displayUUID(QGuiApplication::primaryScreen()));
}

// On the first notify, a runs before b because it was added first, so first reaches 1. b then
// removes a, so the second notify calls only b: first stays 1 and second reaches 2.
TEST(NotificationObservers, RemovedObserversAreNotCalled)
{
    NotificationObservers observers;
    int first = 0;
    int second = 0;
    auto a = observers.add([&] { ++first; });
    std::unique_ptr<NotificationObservation> b;
    b = observers.add([&] {
        ++second;
        a.reset(); // removing another observer during delivery
    });
    observers.notify();
    observers.notify();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    b.reset();
    EXPECT_TRUE(observers.isEmpty());
}

// Three changes in one turn produce no synchronous call and exactly one delayed notification; a
// change in a later turn produces the second.
TEST(QtScreenParametersNotifier, CoalescesOneNotificationPerTurn)
{
    QtScreenParametersNotifier notifier;
    int count = 0;
    auto observation = notifier.addObserver([&] { ++count; });
    notifier.screenParametersChanged();
    notifier.screenParametersChanged();
    notifier.screenParametersChanged();
    EXPECT_EQ(count, 0);
    ASSERT_TRUE(waitUntil([&] { return count > 0; }));
    ASSERT_TRUE(drainEvents());
    EXPECT_EQ(count, 1);
    notifier.screenParametersChanged();
    ASSERT_TRUE(waitUntil([&] { return count == 2; }));
}

// Current desktop index 1 becomes ManagedSpaceID 2 because ids are one-based. Only a name that is
// exactly a UUID carries it, upper-cased; "Work" and the UUID with a trailing newline carry none.
TEST(X11SpacesClientPayload, DesktopsNamedByUuidCarryItUpperCaseAndOthersDoNot)
{
    X11DesktopState state;
    state.numberOfDesktops = 3;
    state.currentDesktop = 1;
    state.desktopNames = {QStringLiteral("Work"), QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"),
                          QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee\n")};
    PlistHolder payload(X11SpacesClient::payloadFor(state, QStringLiteral("D")));
    const auto displays = SkyLightPayloadReader::readDisplays(static_cast<plist_t>(payload.get()));
    ASSERT_EQ(displays.size(), 1);
    EXPECT_EQ(displays[0].displayIdentifier.rawValue, QStringLiteral("D"));
    EXPECT_EQ(displays[0].currentManagedSpaceID, ManagedSpaceID{2});
    EXPECT_EQ(displays[0].currentSpaceUUID, SpaceUUID{QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE")});
    ASSERT_EQ(displays[0].spaces.size(), 3);
    EXPECT_FALSE(displays[0].spaces[0].uuid);
    EXPECT_EQ(displays[0].spaces[1].uuid, SpaceUUID{QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE")});
    EXPECT_FALSE(displays[0].spaces[2].uuid);
}

// Each row sets only the count and the current desktop and leaves the names empty.
TEST(X11SpacesClientPayload, MissingPropertiesAndAbsurdCounts)
{
    struct Case {
        const char* name;
        std::optional<quint32> count;
        std::optional<quint32> current;
        std::optional<QString> display;
        qsizetype displays;
        qsizetype spaces;
        bool hasCurrent;
    };
    // A missing count still yields the display but with no spaces. With no display identifier
    // there is no display at all. With a current desktop of 5 when the count is 2, both spaces are
    // listed but no current space is set.
    const std::vector<Case> cases = {
        {"no window manager properties", std::nullopt, std::nullopt, QStringLiteral("D"), 1, 0, false},
        {"no screen", 4, 0, std::nullopt, 0, 0, false},
        {"as many desktops as accepted", X11SpacesClient::maximumDesktops, 0, QStringLiteral("D"), 1,
         X11SpacesClient::maximumDesktops, true},
        {"current desktop beyond the count", 2, 5, QStringLiteral("D"), 1, 2, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        X11DesktopState state;
        state.numberOfDesktops = entry.count;
        state.currentDesktop = entry.current;
        PlistHolder payload(X11SpacesClient::payloadFor(state, entry.display));
        const auto displays = SkyLightPayloadReader::readDisplays(static_cast<plist_t>(payload.get()));
        ASSERT_EQ(displays.size(), entry.displays);
        if (entry.displays > 0) {
            EXPECT_EQ(displays[0].spaces.size(), entry.spaces);
            EXPECT_EQ(displays[0].currentManagedSpaceID.has_value(), entry.hasCurrent);
        }
    }
    // A count written by a hostile client fails the capture instead of storing its desktops.
    for (const quint32 count : {X11SpacesClient::maximumDesktops + 1, 100000u, 0xFFFFFFFFu}) {
        X11DesktopState state;
        state.numberOfDesktops = count;
        // The count check happens in payloadFor itself, so the throw escapes before PlistHolder
        // receives anything.
        EXPECT_THROW(PlistHolder(X11SpacesClient::payloadFor(state, QStringLiteral("D"))), Error) << count;
    }
}

// ":9999" names a display the test expects not to exist; the connection failure surfaces as Error
// while failedSymbols stays empty.
TEST(X11SpacesClientWithoutDisplay, FailsAsAnUnderlyingError)
{
    X11SpacesClient client([] { return std::optional<QString>(QStringLiteral("D")); }, QByteArray(":9999"));
    EXPECT_THROW(client.managedDisplaySpaces(), Error);
    EXPECT_TRUE(client.failedSymbols().isEmpty());
}

TEST_F(X11Test, PayloadHasTheRealShapeAndParsesThroughTheSharedReader)
{
    // Selecting desktop 1 makes the expected current ManagedSpaceID 2 in both the raw plist and
    // the parsed result below.
    ASSERT_TRUE(runWmctrl({QStringLiteral("-s"), QStringLiteral("1")}));
    ASSERT_TRUE(waitForDesktops(4, 1));
    X11SpacesClient client([] { return std::optional<QString>(QStringLiteral("DISPLAY-UUID")); });
    PlistHolder payload(client.buildPayload());
    plist_t root = static_cast<plist_t>(payload.get());
    // Checks the raw shape first: a one-element array whose dictionary holds "Display Identifier",
    // "Current Space" and a four-entry "Spaces" array whose last entry has type 0.
    ASSERT_EQ(plist_get_node_type(root), PLIST_ARRAY);
    ASSERT_EQ(plist_array_get_size(root), 1u);
    plist_t display = plist_array_get_item(root, 0);
    EXPECT_EQ(SkyLightPayloadReader::stringValue(plist_dict_get_item(display, "Display Identifier")), QStringLiteral("DISPLAY-UUID"));
    EXPECT_EQ(SkyLightPayloadReader::managedSpaceID(plist_dict_get_item(display, "Current Space")), ManagedSpaceID{2});
    plist_t spaces = plist_dict_get_item(display, "Spaces");
    ASSERT_EQ(plist_array_get_size(spaces), 4u);
    EXPECT_EQ(SkyLightPayloadReader::integerValue(plist_dict_get_item(plist_array_get_item(spaces, 3), "type")), 0);

    const auto displays = client.managedDisplaySpaces();
    ASSERT_EQ(displays.size(), 1);
    EXPECT_EQ(displays[0].currentManagedSpaceID, ManagedSpaceID{2});
    ASSERT_EQ(displays[0].spaces.size(), 4);
    // Index i maps to ManagedSpaceID i + 1 and display order i + 1, so desktop 0 is ID 1 and order
    // 1.
    for (qsizetype i = 0; i < 4; ++i) {
        EXPECT_EQ(displays[0].spaces[i].managedSpaceID, ManagedSpaceID{static_cast<quint64>(i + 1)});
        EXPECT_EQ(displays[0].spaces[i].kind, SpaceKind::regularDesktop);
        EXPECT_EQ(displays[0].spaces[i].displayOrder, i + 1);
    }
    EXPECT_EQ(client.activeMenuBarDisplayIdentifier(), QStringLiteral("DISPLAY-UUID"));
}

TEST_F(X11Test, HostServiceGivesSyntheticIdentitiesToUnnamedDesktops)
{
    ASSERT_TRUE(runWmctrl({QStringLiteral("-s"), QStringLiteral("2")}));
    ASSERT_TRUE(waitForDesktops(4, 2));
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    // The numbering file lives in a temporary folder, so each run starts from an empty numbering.
    const auto service = makeHostSpaceInventoryService(std::make_shared<X11DesktopNumbering>(state.filePath(QStringLiteral("DesktopNumbers.json"))));
    const auto result = runTask(service->captureInventory(InventoryRefreshReason::appLaunch));
    ASSERT_TRUE(result.isSuccess()) << result.summaryMessage().toStdString();
    const auto& snapshot = *result.snapshot();
    ASSERT_EQ(snapshot.displays.size(), 1);
    EXPECT_TRUE(snapshot.displays[0].isMain);
    EXPECT_TRUE(snapshot.displays[0].isActiveMenuBarDisplay);
    ASSERT_EQ(snapshot.spaces.size(), 4);
    const auto names = desktopState()->desktopNames;
    // Desktops without a UUID name get "managed-space:" plus their one-based index, e.g. index 2
    // becomes "managed-space:3" and is the current one.
    for (qsizetype i = 0; i < 4; ++i) {
        const QString name = i < names.size() ? names[i] : QString();
        if (!QUuid::fromString(name).isNull()) {
            continue; // a desktop named by a UUID keeps it
        }
        EXPECT_EQ(snapshot.spaces[i].uuid, SpaceUUID{QStringLiteral("managed-space:%1").arg(i + 1)});
        EXPECT_EQ(snapshot.spaces[i].isCurrentForDisplay, i == 2);
    }
}

TEST_F(X11Test, RewritingTheSameDesktopIsNotAChange)
{
    ASSERT_TRUE(runWmctrl({QStringLiteral("-s"), QStringLiteral("0")}));
    ASSERT_TRUE(waitForDesktops(4, 0));
    X11ActiveSpaceNotifier notifier;
    ASSERT_TRUE(notifier.isWatching());
    int notifications = 0;
    auto observation = notifier.addObserver([&] { ++notifications; });

    X11DesktopConnection writer;
    const quint32 zero = 0;
    // Writes the value the property already has, 0, as one 32-bit CARDINAL; the server still
    // reports a property change, which the notifier must not count as a switch.
    xcb_change_property(writer.connection(), XCB_PROP_MODE_REPLACE, writer.rootWindow(), writer.currentDesktopAtom(),
                        XCB_ATOM_CARDINAL, 32, 1, &zero);
    // Once the server has answered a later request of the writer, the property events it sent
    // for the rewrite sit in the notifier's socket, and the drain reads them.
    const auto serverCaughtUp = [&writer] {
        // A get_input_focus round trip flushes the writer and waits for a reply. The server
        // handles requests in order, so by then the property change has been applied.
        std::free(xcb_get_input_focus_reply(writer.connection(), xcb_get_input_focus(writer.connection()), nullptr));
    };
    serverCaughtUp();
    ASSERT_TRUE(drainEvents());
    EXPECT_EQ(notifications, 0);

    // A real switch to desktop 3 must yield exactly one notification; the second round trip and
    // drain make sure no duplicate is still queued.
    ASSERT_TRUE(runWmctrl({QStringLiteral("-s"), QStringLiteral("3")}));
    ASSERT_TRUE(waitUntil([&] { return notifications >= 1; }, 10s));
    serverCaughtUp();
    ASSERT_TRUE(drainEvents());
    EXPECT_EQ(notifications, 1);
}

// Desktops renamed, added or removed are a layout change; a switch, or a rewrite of the same
// count and names, is not.
TEST_F(X11Test, RenamesAndNewDesktopsAreLayoutChangesAndSwitchesAndRewritesAreNot)
{
    ASSERT_TRUE(runWmctrl({QStringLiteral("-s"), QStringLiteral("0")}));
    ASSERT_TRUE(waitForDesktops(4, 0));
    X11DesktopLayoutNotifier notifier;
    ASSERT_TRUE(notifier.isWatching());
    int notifications = 0;
    auto observation = notifier.addObserver([&] { ++notifications; });

    X11DesktopConnection writer;
    const auto serverCaughtUp = [&writer] {
        std::free(xcb_get_input_focus_reply(writer.connection(), xcb_get_input_focus(writer.connection()), nullptr));
    };
    // Interns the atom, creating it if needed; a failed request yields 0.
    const auto atom = [&writer](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            writer.connection(), xcb_intern_atom(writer.connection(), 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const quint32 value = reply ? reply->atom : 0;
        std::free(reply);
        return value;
    };
    // Builds the property as NUL-terminated UTF-8 names placed back to back, in 8-bit format with
    // type UTF8_STRING, then waits for the server to apply it.
    const auto writeNames = [&](const QStringList& names) {
        QByteArray bytes;
        for (const QString& name : names) {
            bytes += name.toUtf8() + '\0';
        }
        xcb_change_property(writer.connection(), XCB_PROP_MODE_REPLACE, writer.rootWindow(), writer.desktopNamesAtom(),
                            atom("UTF8_STRING"), 8, static_cast<uint32_t>(bytes.size()), bytes.constData());
        serverCaughtUp();
    };
    const std::optional<X11DesktopState> before = desktopState();
    // At least two names are needed because the rename below replaces index 1.
    ASSERT_TRUE(before && before->desktopNames.size() >= 2);

    // Rewriting identical names followed by a switch must leave the count at 0.
    writeNames(before->desktopNames);
    ASSERT_TRUE(runWmctrl({QStringLiteral("-s"), QStringLiteral("2")}));
    ASSERT_TRUE(waitForDesktops(4, 2));
    serverCaughtUp();
    ASSERT_TRUE(drainEvents());
    EXPECT_EQ(notifications, 0) << "a switch and the same names again";

    QStringList renamed = before->desktopNames;
    renamed[1] = QStringLiteral("renamed");
    writeNames(renamed);
    ASSERT_TRUE(waitUntil([&] { return notifications >= 1; }, 10s)) << "a rename";
    // Restoring the old names is itself a rename, so it must raise the count past its value after
    // the first rename.
    writeNames(before->desktopNames);
    const int afterRename = notifications;
    ASSERT_TRUE(waitUntil([&] { return notifications > afterRename; }, 10s)) << "the name back";

    const int beforeAdding = notifications;
    // Grows the desktop count to five; TearDown brings it back to four.
    ASSERT_TRUE(runWmctrl({QStringLiteral("-n"), QStringLiteral("5")}));
    ASSERT_TRUE(waitForDesktops(5));
    EXPECT_TRUE(waitUntil([&] { return notifications > beforeAdding; }, 10s)) << "a desktop added";
}

TEST_F(X11Test, DesktopSwitchesYieldOrderedEventsAndCountChangesReachTheSavedConfiguration)
{
    ASSERT_TRUE(runWmctrl({QStringLiteral("-s"), QStringLiteral("0")}));
    ASSERT_TRUE(waitForDesktops(4, 0));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The configuration and its backup are kept in the temporary folder, so the saved desktops
    // come only from this test.
    auto store = std::make_shared<ConfigurationStore>(folder.filePath(QStringLiteral("configuration.json")),
                                                      folder.filePath(QStringLiteral("configuration.backup.json")));
    auto logger = std::make_shared<RecordingDiagnosticsLogger>();
    auto coordinator = std::make_shared<SpaceInventoryCoordinator>(
        store, makeHostSpaceInventoryService(std::make_shared<X11DesktopNumbering>(folder.filePath(QStringLiteral("DesktopNumbers.json")))), SpaceReconciler{}, logger);
    // The first refresh saves all four desktops before the monitor starts, so each switch below
    // resolves to a known target.
    ASSERT_TRUE(runTask(coordinator->refresh(InventoryRefreshReason::appLaunch)).isSuccess());
    SpaceMonitor monitor(coordinator, logger, ActiveDesktopResolver{}, makeHostActiveSpaceNotifications(),
                         makeHostScreenParameterNotifications());
    monitor.start();

    QStringList targets;
    // The order 1, 2, 3, 0 makes each switch a change from the one before and leaves desktop 0
    // current, e.g. desktop 3 yields display order 4 and "managed-space:4".
    for (const int desktop : {1, 2, 3, 0}) {
        SCOPED_TRACE(desktop);
        ASSERT_TRUE(runWmctrl({QStringLiteral("-s"), QString::number(desktop)}));
        ASSERT_TRUE(waitUntil([&] { return monitor.events().pendingCount() > 0; }, 10s)) << "switch to " << desktop;
        const auto event = *runTask(monitor.events().next());
        ASSERT_EQ(event.kind, SpaceMonitorEvent::Kind::activeDesktopChanged);
        targets.append(event.target->spaceUUID.rawValue);
        EXPECT_EQ(event.target->displayOrder, desktop + 1);
        EXPECT_EQ(event.target->globalRegularDesktopOrder, desktop + 1);
    }
    EXPECT_EQ(targets, (QStringList{u"managed-space:2"_s, u"managed-space:3"_s, u"managed-space:4"_s, u"managed-space:1"_s}));

    // Reads the saved configuration back and renders each desktop as its UUID, "=", and its
    // availability.
    auto availabilities = [&] {
        QStringList result;
        for (const auto& desktop : runTask(store->loadConfiguration()).desktops) {
            result.append(desktop.spaceUUID->rawValue + QLatin1Char('=') + rawValue(desktop.availability));
        }
        return result;
    };
    // After shrinking to two desktops, the two that vanished stay saved and are marked unavailable
    // rather than removed.
    ASSERT_TRUE(runWmctrl({QStringLiteral("-n"), QStringLiteral("2")}));
    ASSERT_TRUE(waitForDesktops(2));
    runTask(coordinator->refresh(InventoryRefreshReason::manualRefresh));
    EXPECT_EQ(availabilities(), (QStringList{u"managed-space:1=live"_s, u"managed-space:2=live"_s, u"managed-space:3=unavailable"_s,
                                             u"managed-space:4=unavailable"_s}));

    // Growing back to four gives the returning desktops the same synthetic IDs, so they become
    // live again instead of new entries.
    ASSERT_TRUE(runWmctrl({QStringLiteral("-n"), QStringLiteral("4")}));
    ASSERT_TRUE(waitForDesktops(4));
    runTask(coordinator->refresh(InventoryRefreshReason::manualRefresh));
    EXPECT_EQ(availabilities(), (QStringList{u"managed-space:1=live"_s, u"managed-space:2=live"_s, u"managed-space:3=live"_s,
                                             u"managed-space:4=live"_s}));
    monitor.stop();
}
