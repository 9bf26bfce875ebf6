/*
 * Tests for SpaceReconciler. reconcile() takes an AppConfiguration and a SpaceInventorySnapshot
 * and returns a new configuration, a list of ReconciliationChange entries in live order, and live
 * and unavailable desktop views. The static helpers desktopIndexForSpace, desktopForSpace,
 * matchingPlaceholderIndex, resolvedDesktops and localizedStandardCompare are also called directly
 * on the output. The helpers in the anonymous namespace build snapshots and desktops in the states
 * the reconciler tells apart: fresh, previously seen, and placeholder. One const reconciler serves
 * every test, so reconcile must be callable on a const object.
 */
#include "SpaceInventory/SpaceReconciler.h"

#include "SpaceInventoryTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace varnulo;
using namespace varnulo::test;

namespace {

// Stamps the current UTC time only so the snapshot is complete; no assertion depends on the
// timestamp.
SpaceInventorySnapshot snapshotOf(QList<SpaceSnapshot> spaces)
{
    SpaceInventorySnapshot snapshot;
    snapshot.capturedAt = QDateTime::currentDateTimeUtc();
    snapshot.spaces = std::move(spaces);
    return snapshot;
}

// Each call generates a new ID, so two desktops tied to the same Space UUID still differ.
// applySettings and an enabled dark mode are set so a kept desktop can be told apart from a newly
// created one, which gets doNothing and default actions.
DesktopConfiguration desktopFor(const QString& uuid, DesktopAvailability availability, const QString& name = QStringLiteral("Work"))
{
    DesktopConfiguration desktop;
    desktop.id = DesktopConfigurationID::generate();
    desktop.spaceUUID = SpaceUUID{uuid};
    desktop.availability = availability;
    desktop.name = name;
    desktop.mode = DesktopMode::applySettings;
    desktop.builtInActions.darkMode = TernaryAction::enable;
    return desktop;
}

// A desktop as a previous reconciliation left it for a Space at (display, order, global).
DesktopConfiguration seenDesktop(const QString& uuid, const QString& display, qint64 order, qint64 global)
{
    // Every last-seen field agrees with the given position, so reconciling a Space found at
    // exactly (display, order, global) should record no change.
    DesktopConfiguration desktop = desktopFor(uuid, DesktopAvailability::live);
    desktop.fallbackOrderKey = DesktopOrderKey{DisplayUUID{display}, order};
    desktop.lastSeenDisplayUUID = DisplayUUID{display};
    desktop.lastSeenDisplayOrder = order;
    desktop.lastSeenGlobalOrder = global;
    return desktop;
}

DesktopConfiguration placeholder(std::optional<QString> display, qint64 order, const QString& name)
{
    DesktopConfiguration desktop;
    desktop.id = DesktopConfigurationID::generate();
    desktop.availability = DesktopAvailability::placeholder;
    // A missing display leaves the fallback key without a display; the matching test shows such a
    // placeholder pairs with a Space on any display at that order.
    desktop.fallbackOrderKey = DesktopOrderKey{display ? std::optional<DisplayUUID>(DisplayUUID{*display}) : std::nullopt, order};
    desktop.name = name;
    return desktop;
}

AppConfiguration configurationOf(QList<DesktopConfiguration> desktops)
{
    AppConfiguration configuration;
    configuration.desktops = std::move(desktops);
    return configuration;
}

// Shared by every test; any state kept between calls would make the tests depend on each other.
const SpaceReconciler reconciler;

} // namespace

// Four Spaces go in but only three desktops come out, because the fullscreen Space gets none.
// Desktop names follow the live order, so S1, with global number 1, becomes "Desktop 1".
TEST(SpaceReconciler, EmptyConfigurationGetsOneNewDesktopPerRegularSpaceInOrder)
{
    // Listed out of order on purpose: the live order is the global regular-desktop number.
    const auto snapshot = snapshotOf({regularSpace(u"D"_s, 3, 3, QStringLiteral("S3")), regularSpace(u"D"_s, 1, 1, QStringLiteral("S1")),
                                      fullscreenSpace(u"D"_s, 4, QStringLiteral("F")), regularSpace(u"D"_s, 2, 2, QStringLiteral("S2"))});
    // Starting from an empty configuration, every regular Space counts as new.
    const auto result = reconciler.reconcile(AppConfiguration{}, snapshot);
    ASSERT_EQ(result.configuration.desktops.size(), 3);
    QStringList names;
    for (const auto& desktop : result.configuration.desktops) {
        names.append(desktop.name);
        EXPECT_EQ(desktop.availability, DesktopAvailability::live);
        EXPECT_EQ(desktop.mode, DesktopMode::doNothing);
        EXPECT_EQ(desktop.builtInActions, BuiltInActionConfiguration{});
        EXPECT_TRUE(desktop.customActions.isEmpty());
        EXPECT_FALSE(desktop.id.rawValue.isNull());
    }
    EXPECT_EQ(names, (QStringList{u"Desktop 1"_s, u"Desktop 2"_s, u"Desktop 3"_s}));
    EXPECT_EQ(result.changes,
              (QList<ReconciliationChange>{ReconciliationChange::discoveredNewSpace(SpaceUUID{u"S1"_s}),
                                           ReconciliationChange::discoveredNewSpace(SpaceUUID{u"S2"_s}),
                                           ReconciliationChange::discoveredNewSpace(SpaceUUID{u"S3"_s})}));
    const auto& first = result.configuration.desktops[0];
    // The fallback key and last-seen global order record where the Space was found: display D,
    // position 1.
    EXPECT_EQ(first.fallbackOrderKey, (DesktopOrderKey{DisplayUUID{u"D"_s}, 1}));
    EXPECT_EQ(first.lastSeenGlobalOrder, 1);
    EXPECT_EQ(result.liveDesktops.size(), 3);
    EXPECT_EQ(result.configuration.schemaVersion, 1);
}

// A (live) and C (a placeholder tied to a UUID) are reported as markedUnavailable. B, already
// unavailable, produces no change. P has no UUID and is left as it is. All four end up among the
// unavailable views. The fourth argument to fullscreenSpace is taken as given.
TEST(SpaceReconciler, FullscreenOnlyMarksEveryTiedDesktopUnavailableAndCreatesNothing)
{
    const auto configuration = configurationOf({desktopFor(u"A"_s, DesktopAvailability::live),
                                                desktopFor(u"B"_s, DesktopAvailability::unavailable),
                                                desktopFor(u"C"_s, DesktopAvailability::placeholder),
                                                placeholder(std::nullopt, 1, u"P"_s)});
    const auto result = reconciler.reconcile(configuration, snapshotOf({fullscreenSpace(u"D"_s, 1, QStringLiteral("F"), true)}));
    EXPECT_EQ(result.configuration.desktops.size(), 4);
    EXPECT_EQ(result.changes, (QList<ReconciliationChange>{ReconciliationChange::markedUnavailable(SpaceUUID{u"A"_s}),
                                                          ReconciliationChange::markedUnavailable(SpaceUUID{u"C"_s})}));
    EXPECT_EQ(result.configuration.desktops[3], configuration.desktops[3]);
    EXPECT_TRUE(result.liveDesktops.isEmpty());
    EXPECT_EQ(result.unavailableDesktops.size(), 4);
}

// With no UUID there is nothing to match or create, so no desktop and no change result.
TEST(SpaceReconciler, SpaceWithoutUuidIsPassedOver)
{
    const auto result = reconciler.reconcile(AppConfiguration{}, snapshotOf({regularSpace(u"D"_s, 1, 1, std::nullopt)}));
    EXPECT_TRUE(result.configuration.desktops.isEmpty());
    EXPECT_TRUE(result.changes.isEmpty());
}

// First pass: same display, order and global number, so the change list is empty and the desktop
// comes back equal. Second pass: A moves to display E at position 2. X, with global 1, is new and
// is reported first because changes follow the live order.
TEST(SpaceReconciler, KnownDesktopRecordsNothingWhenUnmovedAndUpdatedMetadataWhenMoved)
{
    const auto known = seenDesktop(u"A"_s, u"D"_s, 1, 1);
    const auto unchanged = reconciler.reconcile(configurationOf({known}), snapshotOf({regularSpace(u"D"_s, 1, 1, QStringLiteral("A"))}));
    EXPECT_TRUE(unchanged.changes.isEmpty());
    EXPECT_EQ(unchanged.configuration.desktops[0], known);

    const auto moved = reconciler.reconcile(configurationOf({known}),
                                            snapshotOf({regularSpace(u"E"_s, 1, 1, QStringLiteral("X")), regularSpace(u"E"_s, 2, 2, QStringLiteral("A"))}));
    ASSERT_EQ(moved.changes.size(), 2);
    EXPECT_EQ(moved.changes[0], ReconciliationChange::discoveredNewSpace(SpaceUUID{u"X"_s}));
    EXPECT_EQ(moved.changes[1], ReconciliationChange::updatedMetadata(SpaceUUID{u"A"_s}));
    // Only the location metadata follows the move; name, mode and actions stay as the user set
    // them.
    const auto& desktop = moved.configuration.desktops[0];
    EXPECT_EQ(desktop.fallbackOrderKey, (DesktopOrderKey{DisplayUUID{u"E"_s}, 2}));
    EXPECT_EQ(desktop.lastSeenDisplayUUID, DisplayUUID{u"E"_s});
    EXPECT_EQ(desktop.lastSeenGlobalOrder, 2);
    EXPECT_EQ(desktop.name, known.name);
    EXPECT_EQ(desktop.mode, known.mode);
    EXPECT_EQ(desktop.builtInActions, known.builtInActions);
}

TEST(SpaceReconciler, UnavailableOrTiedPlaceholderBecomesLiveWithMarkedLive)
{
    // Both non-live states recover the same way, with one markedLive change; SCOPED_TRACE labels
    // which state failed.
    for (const auto availability : {DesktopAvailability::unavailable, DesktopAvailability::placeholder}) {
        SCOPED_TRACE(rawValue(availability).toStdString());
        const auto desktop = desktopFor(u"A"_s, availability, u"Keep me"_s);
        const auto result = reconciler.reconcile(configurationOf({desktop}), snapshotOf({regularSpace(u"D"_s, 1, 1, QStringLiteral("A"))}));
        EXPECT_EQ(result.changes, QList<ReconciliationChange>{ReconciliationChange::markedLive(SpaceUUID{u"A"_s})});
        EXPECT_EQ(result.configuration.desktops[0].availability, DesktopAvailability::live);
        EXPECT_EQ(result.configuration.desktops[0].name, QStringLiteral("Keep me"));
        EXPECT_EQ(result.configuration.desktops[0].mode, DesktopMode::applySettings);
    }
}

// When two desktops share UUID A, only the later one is updated and the earlier one comes back
// unchanged, so only one markedLive change is reported.
TEST(SpaceReconciler, DuplicateSpaceUuidUpdatesOnlyTheLaterDesktop)
{
    auto earlier = desktopFor(u"A"_s, DesktopAvailability::unavailable, u"Earlier"_s);
    auto later = desktopFor(u"A"_s, DesktopAvailability::unavailable, u"Later"_s);
    const auto result = reconciler.reconcile(configurationOf({earlier, later}), snapshotOf({regularSpace(u"D"_s, 1, 1, QStringLiteral("A"))}));
    EXPECT_EQ(result.configuration.desktops[0], earlier);
    EXPECT_EQ(result.configuration.desktops[1].availability, DesktopAvailability::live);
    EXPECT_EQ(result.changes, QList<ReconciliationChange>{ReconciliationChange::markedLive(SpaceUUID{u"A"_s})});
}

TEST(SpaceReconciler, LookupBySpaceFindsTheDesktopReconcilingKeepsLive)
{
    const auto other = desktopFor(u"B"_s, DesktopAvailability::live, u"Other"_s);
    const auto earlier = desktopFor(u"A"_s, DesktopAvailability::unavailable, u"Earlier"_s);
    const auto later = desktopFor(u"A"_s, DesktopAvailability::unavailable, u"Later"_s);
    const auto result = reconciler.reconcile(configurationOf({other, earlier, later}),
                                             snapshotOf({regularSpace(u"D"_s, 1, 1, QStringLiteral("A"))}));
    const auto& desktops = result.configuration.desktops;
    // Lookup agrees with reconciliation: among duplicates it returns the later index (2), the one
    // made live.
    const auto found = SpaceReconciler::desktopIndexForSpace(desktops, SpaceUUID{u"A"_s});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, 2);
    EXPECT_EQ(desktops[*found].availability, DesktopAvailability::live);
    EXPECT_EQ(SpaceReconciler::desktopForSpace(desktops, SpaceUUID{u"A"_s}), &desktops[2]);
    EXPECT_EQ(SpaceReconciler::desktopIndexForSpace(desktops, SpaceUUID{u"B"_s}), std::optional<qsizetype>(0));
    EXPECT_FALSE(SpaceReconciler::desktopIndexForSpace(desktops, SpaceUUID{u"C"_s}).has_value());
    // An empty list yields nullptr rather than a pointer into it.
    EXPECT_EQ(SpaceReconciler::desktopForSpace({}, SpaceUUID{u"A"_s}), nullptr);
}

// A lands on display D at order 1. That does not fit "Other", which is keyed to display OTHER, so
// A becomes a new desktop appended at index 3. B, at order 2, fits both "Any" and "Second". The
// first one in list order ("Any", index 1) wins. The placeholders left unmatched are reported
// unavailable in list order.
TEST(SpaceReconciler, PlaceholderMatchingByFallbackPosition)
{
    const auto anyDisplay = placeholder(std::nullopt, 2, u"Any"_s);
    const auto otherDisplay = placeholder(QStringLiteral("OTHER"), 1, u"Other"_s);
    const auto second = placeholder(std::nullopt, 2, u"Second"_s);
    const auto result = reconciler.reconcile(configurationOf({otherDisplay, anyDisplay, second}),
                                             snapshotOf({regularSpace(u"D"_s, 1, 1, QStringLiteral("A")), regularSpace(u"D"_s, 2, 2, QStringLiteral("B"))}));
    ASSERT_EQ(result.configuration.desktops.size(), 4);
    EXPECT_EQ(result.changes[0], ReconciliationChange::discoveredNewSpace(SpaceUUID{u"A"_s}));
    EXPECT_EQ(result.changes[1], ReconciliationChange::matchedPlaceholder(anyDisplay.id, SpaceUUID{u"B"_s}));
    EXPECT_EQ(result.configuration.desktops[1].spaceUUID, SpaceUUID{u"B"_s});
    EXPECT_EQ(result.configuration.desktops[1].availability, DesktopAvailability::live);
    EXPECT_EQ(result.configuration.desktops[0], otherDisplay);
    EXPECT_EQ(result.configuration.desktops[2], second);
    EXPECT_EQ(result.configuration.desktops[3].spaceUUID, SpaceUUID{u"A"_s});
    QStringList unavailable;
    for (const auto& view : result.unavailableDesktops) {
        unavailable.append(view.name);
    }
    EXPECT_EQ(unavailable, (QStringList{u"Other"_s, u"Second"_s}));

    // A Space on OTHER at order 1 matches index 1. "Any" comes first in the list but is keyed to
    // order 2.
    EXPECT_EQ(SpaceReconciler::matchingPlaceholderIndex(regularSpace(u"OTHER"_s, 1, 1, QStringLiteral("Z")),
                                                        {anyDisplay, otherDisplay}),
              1);
    // No placeholder sits at order 3, so the optional result is empty.
    EXPECT_FALSE(SpaceReconciler::matchingPlaceholderIndex(regularSpace(u"D"_s, 3, 3, QStringLiteral("Z")), {anyDisplay}));
}

// UUID A appears twice in the snapshot. The first occurrence claims placeholder "Slot" at order 1.
// The second then finds that same desktop as known and only updates its metadata, so no second
// desktop is created.
TEST(SpaceReconciler, RepeatedLiveUuidFindsTheMatchedPlaceholderAsKnown)
{
    const auto slot = placeholder(std::nullopt, 1, u"Slot"_s);
    const auto result = reconciler.reconcile(configurationOf({slot}),
                                             snapshotOf({regularSpace(u"D"_s, 1, 1, QStringLiteral("A")), regularSpace(u"E"_s, 1, 2, QStringLiteral("A"))}));
    ASSERT_EQ(result.configuration.desktops.size(), 1);
    EXPECT_EQ(result.changes, (QList<ReconciliationChange>{ReconciliationChange::matchedPlaceholder(slot.id, SpaceUUID{u"A"_s}),
                                                          ReconciliationChange::updatedMetadata(SpaceUUID{u"A"_s})}));
}

// The one Space with a global number comes first. Spaces without one follow, ordered by display
// UUID and then by display order. The display UUID comparison is case-sensitive, which is why "B"
// sorts before "b" and B1 precedes b1.
TEST(SpaceReconciler, LiveOrderWithoutGlobalNumbersUsesDisplayThenPosition)
{
    const auto result = reconciler.reconcile(AppConfiguration{}, snapshotOf({regularSpace(u"b"_s, 2, std::nullopt, QStringLiteral("b2")),
                                                                            regularSpace(u"B"_s, 1, std::nullopt, QStringLiteral("B1")),
                                                                            regularSpace(u"b"_s, 1, std::nullopt, QStringLiteral("b1")),
                                                                            regularSpace(u"Z"_s, 9, 1, QStringLiteral("numbered"))}));
    // Changes are collected by UUID so the assertion checks the order in which Spaces were
    // processed.
    QStringList order;
    for (const auto& change : result.changes) {
        order.append(change.spaceUUID.rawValue);
    }
    EXPECT_EQ(order, (QStringList{u"numbered"_s, u"B1"_s, u"b1"_s, u"b2"_s}));
    EXPECT_EQ(result.configuration.desktops[1].name, QStringLiteral("Desktop 1"));
    EXPECT_EQ(result.configuration.desktops[3].name, QStringLiteral("Desktop 2"));
}

// Live desktops come first, ordered by number (L1, L2). Then come desktops with a remembered
// global order (SA, SB, both 3). Then the rest, by natural name comparison: "desktop 9" comes
// before "Desktop 10" despite the case and the digit lengths.
TEST(SpaceReconciler, ResolvedDesktopsSortLiveFirstThenNumberThenNaturalName)
{
    auto live2 = seenDesktop(u"L2"_s, u"D"_s, 2, 2);
    auto live1 = seenDesktop(u"L1"_s, u"D"_s, 1, 1);
    auto name10 = desktopFor(u"N10"_s, DesktopAvailability::unavailable, u"Desktop 10"_s);
    auto name9 = desktopFor(u"N9"_s, DesktopAvailability::unavailable, u"desktop 9"_s);
    auto sameA = desktopFor(u"SA"_s, DesktopAvailability::unavailable, u"Same"_s);
    sameA.lastSeenGlobalOrder = 3;
    auto sameB = desktopFor(u"SB"_s, DesktopAvailability::placeholder, u"Same"_s);
    sameB.lastSeenGlobalOrder = 3;
    auto slot = placeholder(QStringLiteral("P"), 4, u"Slot"_s);

    const auto views = SpaceReconciler::resolvedDesktops({name10, live2, sameA, name9, live1, sameB, slot});
    QStringList order;
    for (const auto& view : views) {
        // Placeholders have no Space UUID, so they are labelled by name.
        order.append(view.spaceUUID ? view.spaceUUID->rawValue : view.name);
    }
    EXPECT_EQ(order, (QStringList{u"L1"_s, u"L2"_s, u"SA"_s, u"SB"_s, u"N9"_s, u"N10"_s, u"Slot"_s}));
    // Without a Space, the view takes its display and order from the fallback key and has no
    // global number.
    const auto& slotView = views.last();
    EXPECT_EQ(slotView.displayUUID, DisplayUUID{u"P"_s});
    EXPECT_EQ(slotView.displayOrder, 4);
    EXPECT_FALSE(slotView.globalRegularDesktopOrder);
    EXPECT_EQ(views.first().displayUUID, DisplayUUID{u"D"_s});
}

// reconcile returns a new configuration and leaves its input equal to the copy taken beforehand.
TEST(SpaceReconciler, InputConfigurationIsLeftUnchanged)
{
    const auto configuration = configurationOf({desktopFor(u"A"_s, DesktopAvailability::live)});
    const auto copy = configuration;
    reconciler.reconcile(configuration, snapshotOf({regularSpace(u"D"_s, 1, 1, QStringLiteral("B"))}));
    EXPECT_EQ(configuration, copy);
}

// Digit runs compare by numeric value ("10" after "9", "x007" equal to "x7") and letters compare
// without regard to case. A prefix and the empty string sort first.
TEST(SpaceReconciler, StandardCompareOrdersDigitRunsByValue)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const std::vector<Case> cases = {
        {"Desktop 9", "Desktop 10", -1}, {"desktop 2", "Desktop 2", 0}, {"a", "B", -1},     {"x007", "x7", 0},
        {"x7a", "x7", 1},                {"", "a", -1},                 {"10", "9", 1},     {"Desk", "Desktop", -1},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(entry.a) + " vs " + entry.b);
        const int result = SpaceReconciler::localizedStandardCompare(QString::fromLatin1(entry.a), QString::fromLatin1(entry.b));
        // Only the sign of the result is checked, so it is reduced to -1, 0 or 1 before comparing.
        EXPECT_EQ((result > 0) - (result < 0), entry.sign);
    }
}
