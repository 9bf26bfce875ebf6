/*
 * Checks how ActiveDesktopResolver picks the desktop to act on. For an automatic switch it maps
 * each display to its current space in the previous and the new snapshot, finds the displays whose
 * current space changed, and breaks ties by menu-bar display, then the first main display, then
 * the smallest display UUID text. A manual apply reads a single snapshot. twoDisplays builds the
 * fixture snapshots, and skipOf pulls the skip reason out of an unresolved result.
 */
#include "SpaceInventory/ActiveDesktopResolver.h"

#include "SpaceInventoryTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace varnulo;
using namespace varnulo::test;

namespace {

// Two displays "A" (main) and "B"; each shows the desktop whose number is given (0: none current).
SpaceInventorySnapshot twoDisplays(int currentOnA, int currentOnB, std::optional<QString> menuBar = std::nullopt)
{
    SpaceInventorySnapshot snapshot;
    snapshot.activeMenuBarDisplayUUID = menuBar ? std::optional<DisplayUUID>(DisplayUUID{*menuBar}) : std::nullopt;
    snapshot.displays = {display(u"A"_s, true), display(u"B"_s)};
    qint64 global = 0;
    for (const QString& name : {QStringLiteral("A"), QStringLiteral("B")}) {
        const int current = name == QStringLiteral("A") ? currentOnA : currentOnB;
        for (int i = 1; i <= 2; ++i) {
            // Spaces are numbered across both displays in the order A1, A2, B1, B2, so B2 gets
            // global order 4 and display order 2; the same number is reused as its managed number.
            const qint64 number = ++global;
            snapshot.spaces.append(regularSpace(name, i, number, name + QString::number(i), i == current,
                                                static_cast<quint64>(number)));
        }
    }
    return snapshot;
}

// Shared by all tests; it is declared const, so only its const methods can be called.
const ActiveDesktopResolver resolver;

SpaceMonitorSkip skipOf(const ActiveDesktopResolution& resolution)
{
    EXPECT_FALSE(resolution.isResolved());
    // When the result is unexpectedly resolved there is no skip to return, so an inventoryFailed
    // skip tagged "resolved" is substituted and the caller's EXPECT_EQ fails instead of reading an
    // empty optional.
    return resolution.skip.value_or(SpaceMonitorSkip::inventoryFailed(QStringLiteral("resolved")));
}

} // namespace

TEST(ActiveDesktopResolver, NoPreviousOrNoChangeIsNoChangeDetected)
{
    // Without a previous snapshot there is nothing to compare against.
    EXPECT_EQ(skipOf(resolver.resolveAutomaticSwitch(std::nullopt, twoDisplays(1, 1))), SpaceMonitorSkip::noChangeDetected());
    auto renumbered = twoDisplays(1, 1);
    // Adding the non-current space B3 and renumbering A2's global order and A1's display order
    // leave every display's current space with the same UUID, managed number and kind, so no
    // change is seen.
    renumbered.spaces.append(regularSpace(u"B"_s, 3, 5, QStringLiteral("B3")));
    renumbered.spaces[1].globalRegularDesktopOrder = 9;
    renumbered.spaces[0].displayOrder = 7;
    EXPECT_EQ(skipOf(resolver.resolveAutomaticSwitch(twoDisplays(1, 1), renumbered)), SpaceMonitorSkip::noChangeDetected());
}

TEST(ActiveDesktopResolver, SingleChangedDisplayResolvesItsCurrentSpace)
{
    // Only display B moves, from B1 to B2, so B2 is the target: global order 4, display order 2.
    const auto resolution = resolver.resolveAutomaticSwitch(twoDisplays(1, 1), twoDisplays(1, 2));
    ASSERT_TRUE(resolution.isResolved());
    EXPECT_EQ(*resolution.target, (ActiveDesktopTarget{SpaceUUID{u"B2"_s}, DisplayUUID{u"B"_s}, 4, 2, ActiveDesktopReason::automaticSwitch}));
}

TEST(ActiveDesktopResolver, UuidChangeWithSameManagedNumberCountsAsChange)
{
    auto after = twoDisplays(1, 1);
    // A1 keeps managed number 1 while its UUID changes, and the new UUID is reported.
    after.spaces[0].uuid = SpaceUUID{QStringLiteral("A1-new")};
    const auto resolution = resolver.resolveAutomaticSwitch(twoDisplays(1, 1), after);
    ASSERT_TRUE(resolution.isResolved());
    EXPECT_EQ(resolution.target->spaceUUID.rawValue, QStringLiteral("A1-new"));
}

TEST(ActiveDesktopResolver, TieBreaksBetweenSeveralChangedDisplays)
{
    struct Case {
        const char* name;
        std::optional<QString> menuBar;
        int mainIndex; // -1: no main display
        QString expected;
    };
    const std::vector<Case> cases = {
        {"menu-bar display wins", QStringLiteral("B"), 0, QStringLiteral("B")},
        {"then the main display", QStringLiteral("gone"), 1, QStringLiteral("B")},
        {"then the smallest UUID text", std::nullopt, -1, QStringLiteral("A")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Both displays move from their first to their second desktop, so the tie-break alone
        // decides. Menu-bar B wins over main A. An unlisted menu-bar display falls through to main
        // B. With neither, "A" sorts before "B".
        auto after = twoDisplays(2, 2, entry.menuBar);
        after.displays[0].isMain = entry.mainIndex == 0;
        after.displays[1].isMain = entry.mainIndex == 1;
        const auto resolution = resolver.resolveAutomaticSwitch(twoDisplays(1, 1), after);
        ASSERT_TRUE(resolution.isResolved());
        EXPECT_EQ(resolution.target->displayUUID.rawValue, entry.expected);
    }

    // Only the first main display is considered; digits sort before upper-case letters.
    SpaceInventorySnapshot before;
    // Z is the first main display but has no spaces, so it has no current space and is not among
    // the changed displays. Y is main but not the first main, which leaves the UUID-text order to
    // pick "9".
    before.displays = {display(u"Z"_s, true), display(u"9"_s), display(u"Y"_s, true)};
    before.spaces = {regularSpace(u"9"_s, 1, 1, QStringLiteral("n1"), true), regularSpace(u"Y"_s, 1, 2, QStringLiteral("y1"), true)};
    auto after = before;
    after.spaces[0].uuid = SpaceUUID{QStringLiteral("n2")};
    after.spaces[1].uuid = SpaceUUID{QStringLiteral("y2")};
    const auto resolution = resolver.resolveAutomaticSwitch(before, after);
    ASSERT_TRUE(resolution.isResolved());
    EXPECT_EQ(resolution.target->displayUUID.rawValue, QStringLiteral("9"));
}

TEST(ActiveDesktopResolver, VanishedDisplayAndFullscreenAndMissingUuid)
{
    auto vanished = twoDisplays(1, 1);
    // Once B's spaces are removed, B has no current space, so its change cannot be turned into a
    // target.
    vanished.spaces.removeIf([](const SpaceSnapshot& space) { return space.displayUUID.rawValue == QStringLiteral("B"); });
    EXPECT_EQ(skipOf(resolver.resolveAutomaticSwitch(twoDisplays(1, 1), vanished)), SpaceMonitorSkip::unresolvedActiveDesktop());

    auto fullscreen = twoDisplays(1, 0);
    // B's regular desktops are no longer current and a current fullscreen space takes their place;
    // this is rejected as an unsupported kind rather than resolved.
    fullscreen.spaces.append(fullscreenSpace(u"B"_s, 3, QStringLiteral("F"), true));
    EXPECT_EQ(skipOf(resolver.resolveAutomaticSwitch(twoDisplays(1, 1), fullscreen)), SpaceMonitorSkip::unsupportedSpaceKind());

    auto noUuid = twoDisplays(1, 2);
    // spaces[3] is B2, the new current space; without its UUID there is nothing to target.
    noUuid.spaces[3].uuid.reset();
    EXPECT_EQ(skipOf(resolver.resolveAutomaticSwitch(twoDisplays(1, 1), noUuid)), SpaceMonitorSkip::unresolvedActiveDesktop());
}

TEST(ActiveDesktopResolver, FirstOfSeveralCurrentSpacesWins)
{
    auto snapshot = twoDisplays(1, 0);
    // A1 and A2 are both current on A and B has none, so A maps to A1, the first in list order,
    // and B is left out of the map.
    snapshot.spaces[1].isCurrentForDisplay = true;
    const auto map = ActiveDesktopResolver::currentSpacesByDisplay(snapshot);
    EXPECT_EQ(map.size(), 1);
    EXPECT_EQ(map.value(DisplayUUID{u"A"_s}).uuid, SpaceUUID{u"A1"_s});
}

TEST(ActiveDesktopResolver, ManualApplyUsesListedMenuBarDisplayElseFirstMain)
{
    // The listed menu-bar display B gives its current space B2, with the manual-apply reason.
    const auto menuBar = resolver.resolveManualApply(twoDisplays(1, 2, QStringLiteral("B")));
    ASSERT_TRUE(menuBar.isResolved());
    EXPECT_EQ(*menuBar.target, (ActiveDesktopTarget{SpaceUUID{u"B2"_s}, DisplayUUID{u"B"_s}, 4, 2, ActiveDesktopReason::manualApply}));

    // An unlisted menu-bar display falls back to the first main display, A.
    const auto fallback = resolver.resolveManualApply(twoDisplays(1, 2, QStringLiteral("unlisted")));
    ASSERT_TRUE(fallback.isResolved());
    EXPECT_EQ(fallback.target->displayUUID.rawValue, QStringLiteral("A"));

    auto noMain = twoDisplays(1, 2, QStringLiteral("unlisted"));
    // With no listed menu-bar display and no main display there is no target.
    noMain.displays[0].isMain = false;
    EXPECT_EQ(skipOf(resolver.resolveManualApply(noMain)), SpaceMonitorSkip::unresolvedActiveDesktop());
}

TEST(ActiveDesktopResolver, ChangedDisplayUuidsComparesUuidNumberAndKindOnly)
{
    const auto before = ActiveDesktopResolver::currentSpacesByDisplay(twoDisplays(1, 1));
    auto afterSnapshot = twoDisplays(1, 1);
    // The change to A1's display order is ignored, while B1's kind becoming unknown marks B as
    // changed. C is absent from both maps and is not reported.
    afterSnapshot.spaces[0].displayOrder = 9;
    afterSnapshot.spaces[2].kind = SpaceKind::unknown;
    const auto after = ActiveDesktopResolver::currentSpacesByDisplay(afterSnapshot);
    const QSet<DisplayUUID> all{DisplayUUID{u"A"_s}, DisplayUUID{u"B"_s}, DisplayUUID{u"C"_s}};
    EXPECT_EQ(ActiveDesktopResolver::changedDisplayUUIDs(all, before, after), QSet<DisplayUUID>{DisplayUUID{u"B"_s}});
}
