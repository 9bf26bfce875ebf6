/*
 * Tests SkyLightSpaceProbe against fake SkyLightFunctions whose callbacks return prepared
 * payloads, so no window server is needed. The probe works in two steps: fetchPayload reads once,
 * then payloadLines, currentDesktopSummaryLines and identityRecords each interpret that same
 * fetched value. The tests cover each failure on the way to a payload, desktop numbering across
 * displays, the fallbacks for a Space's identity key, and that SpaceSignalSampler builds a whole
 * snapshot from a single read.
 */
#include "DiscoveryProbe/SkyLightSpaceProbe.h"
#include "DiscoveryProbe/SpaceSignalSampler.h"
#include "ProbeFixtures.h"

#include <gtest/gtest.h>

using namespace varnulo;
using namespace varnulo::test;

namespace {

// Gives a working function set: a handle, a connection that returns 7, and a copy callback
// returning value; when fetches is given, each copy call increments it so tests can count reads.
SkyLightFunctions functionsFor(const QVariant& value, int* fetches = nullptr)
{
    SkyLightFunctions functions;
    functions.hasHandle = true;
    functions.defaultConnection = [] { return qint32(7); };
    // value and the pointer are captured by copy, so the callback outlives this function, but the
    // counter fetches points at must outlive the callback.
    functions.copyManagedDisplaySpaces = [value, fetches](qint32) -> std::optional<QVariant> {
        if (fetches) {
            ++*fetches;
        }
        return value;
    };
    return functions;
}

// Type 4 with a TileLayoutManager entry is what the counting test shows the probe treating as
// fullscreen by tile layout and leaving out of desktop numbering.
QVariantMap tiledSpace(qint64 managedID)
{
    QVariantMap entry = space(managedID, QStringLiteral("TILED"), 4);
    entry.insert(QStringLiteral("TileLayoutManager"), QVariantMap{{QStringLiteral("Mode"), 1}});
    return entry;
}

} // namespace

TEST(SkyLightSpaceProbe, EachMissingPieceGivesItsOwnFailureLine)
{
    struct Case {
        const char* name;
        std::function<void(SkyLightFunctions&)> change;
        QString line;
    };
    // Each row removes or breaks one piece of an otherwise working set, and the probe reports only
    // that one line. A list whose entries are not dictionaries is reported by its type and count.
    const std::vector<Case> cases{
        {"no framework", [](SkyLightFunctions& f) { f.hasHandle = false; }, QStringLiteral("SkyLight dlopen failed.")},
        {"no connection", [](SkyLightFunctions& f) { f.defaultConnection = nullptr; },
         QStringLiteral("SkyLight _CGSDefaultConnection unavailable.")},
        {"no copy function", [](SkyLightFunctions& f) { f.copyManagedDisplaySpaces = nullptr; },
         QStringLiteral("SkyLight CGSCopyManagedDisplaySpaces unavailable.")},
        {"nil payload",
         [](SkyLightFunctions& f) { f.copyManagedDisplaySpaces = [](qint32) { return std::optional<QVariant>(); }; },
         QStringLiteral("SkyLight CGSCopyManagedDisplaySpaces returned nil.")},
        {"list of texts",
         [](SkyLightFunctions& f) {
             f.copyManagedDisplaySpaces = [](qint32) { return std::optional<QVariant>(QVariantList{QStringLiteral("a"), 2}); };
         },
         QStringLiteral("SkyLight display payload type=Array count=2")},
    };
    for (const Case& c : cases) {
        // An empty payload is the base, so any failure line comes from the row's change alone.
        SkyLightFunctions functions = functionsFor(payload({}));
        c.change(functions);
        const SkyLightSpaceProbe probe(functions);
        const auto fetched = probe.fetchPayload();
        EXPECT_EQ(probe.payloadLines(fetched), QStringList{c.line}) << c.name;
        // Every failure gives the same summary line and no identity records, whatever the cause.
        EXPECT_EQ(probe.currentDesktopSummaryLines(fetched),
                  QStringList{QStringLiteral("Current desktop summary unavailable: SkyLight display payload unavailable.")})
            << c.name;
        EXPECT_TRUE(probe.identityRecords(fetched).isEmpty()) << c.name;
    }
    SkyLightFunctions noHandle = functionsFor(payload({}));
    noHandle.hasHandle = false;
    EXPECT_FALSE(SkyLightSpaceProbe(noHandle).isAvailable());
}

TEST(SkyLightSpaceProbe, CountsRegularDesktopsPerDisplayAndOverall)
{
    // D2 puts a tiled Space between two regular ones. Regular desktops are numbered per display
    // and then onward across displays, skipping tiled Spaces: U3 is desktop 1 on D2 and 3 overall,
    // and U4 is 2 on D2 and 4 overall though it is third on its display.
    const QVariant value = payload({
        display(QStringLiteral("D1"), 2, {space(1, QStringLiteral("U1")), space(2, QStringLiteral("U2"))}),
        display(QStringLiteral("D2"), 4, {space(3, QStringLiteral("U3")), tiledSpace(9), space(4, QStringLiteral("U4"))}),
    });
    const SkyLightSpaceProbe probe(functionsFor(value));
    const auto fetched = probe.fetchPayload();

    // One summary line per display, for the Space whose ManagedSpaceID equals the display's
    // current number; display indexes count from 0, space positions and desktop numbers from 1.
    EXPECT_EQ(probe.currentDesktopSummaryLines(fetched),
              (QStringList{
                  QStringLiteral("Current desktop summary: displayIndex=0 displayID=D1 spaceIndexOnDisplay=2 desktopNumberOnDisplay=2 "
                                 "globalRegularDesktopNumber=2 managedID=2 uuid=U2 type=0 fullscreenByTileLayout=false"),
                  QStringLiteral("Current desktop summary: displayIndex=1 displayID=D2 spaceIndexOnDisplay=3 desktopNumberOnDisplay=2 "
                                 "globalRegularDesktopNumber=4 managedID=4 uuid=U4 type=0 fullscreenByTileLayout=false"),
              }));

    const auto records = probe.identityRecords(fetched);
    // Records cover every Space, the tiled one included, in payload order.
    ASSERT_EQ(records.size(), 5);
    EXPECT_EQ(records[2].uuid, QStringLiteral("U3"));
    EXPECT_EQ(records[2].desktopNumberOnDisplay, 1);
    EXPECT_EQ(records[2].globalRegularDesktopNumber, 3);
    EXPECT_EQ(records[3].uuid, QStringLiteral("TILED"));
    EXPECT_EQ(records[3].desktopNumberOnDisplay, std::nullopt);
    EXPECT_EQ(records[3].globalRegularDesktopNumber, std::nullopt);
    EXPECT_TRUE(records[3].isFullscreenByTileLayout);
    EXPECT_EQ(records[4].globalRegularDesktopNumber, 4);
    EXPECT_EQ(records[4].spaceIndexOnDisplay, 3);
}

TEST(SkyLightSpaceProbe, IdentityFallsBackFromUuidToNumbersToPosition)
{
    QVariantMap onlyId64;
    onlyId64.insert(QStringLiteral("id64"), QVariant::fromValue(qint64(77)));
    QVariantMap nothing;
    nothing.insert(QStringLiteral("type"), 0);
    // D2's Spaces are, in turn: empty uuid with number 5, only id64 77, nothing, and empty uuid
    // with number 6. Keys fall back from uuid to the number, then to a name built from the display
    // index 1 and the zero-based position 2 of the entry with nothing.
    const QVariant value = payload({
        display(QStringLiteral("D1"), 1, {space(1, QStringLiteral("U1"))}),
        display(QStringLiteral("D2"), std::nullopt,
                {space(5, QStringLiteral("")), onlyId64, nothing, space(6, QStringLiteral(""))}),
    });
    const SkyLightSpaceProbe probe(functionsFor(value));
    const auto records = probe.identityRecords(probe.fetchPayload());
    QStringList keys;
    for (const auto& record : records) {
        keys.append(record.uuid);
    }
    // An empty "uuid" is no identity: such Spaces fall back to their numbers, so two of them never share a key.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("U1"), QStringLiteral("5"), QStringLiteral("77"),
                                 QStringLiteral("display-1-space-2"), QStringLiteral("6")}));
    // With only id64 present, that number is still taken as the managed ID.
    EXPECT_EQ(records[2].managedID, 77u);
}

TEST(SkyLightSpaceProbe, CurrentSpaceWithoutNumberMatchesSpaceWithoutNumber)
{
    // unnumbered has a uuid but neither ManagedSpaceID nor id64.
    QVariantMap unnumbered;
    unnumbered.insert(QStringLiteral("uuid"), QStringLiteral("X"));
    unnumbered.insert(QStringLiteral("type"), 0);
    // D has no current number, so its empty current record matches X, the Space that also lacks
    // one. E's current number 3 names no listed Space, giving the no-match line.
    const QVariant value = payload({display(QStringLiteral("D"), std::nullopt, {space(1, QStringLiteral("A")), unnumbered}),
                                    display(QStringLiteral("E"), 3, {})});
    const SkyLightSpaceProbe probe(functionsFor(value));
    EXPECT_EQ(probe.currentDesktopSummaryLines(probe.fetchPayload()),
              (QStringList{
                  QStringLiteral("Current desktop summary: displayIndex=0 displayID=D spaceIndexOnDisplay=2 desktopNumberOnDisplay=2 "
                                 "globalRegularDesktopNumber=2 managedID=nil uuid=X type=0 fullscreenByTileLayout=false"),
                  QStringLiteral("Current desktop summary: displayIndex=1 displayID=E currentManagedID=3 did not match any listed space."),
              }));
}

TEST(SkyLightSpaceProbe, PayloadLinesDescribeDisplaysAndSpaces)
{
    QVariantMap first = space(1, QStringLiteral("U1"));
    first.insert(QStringLiteral("windows"), QVariantList{10, 11});
    const QVariant value = payload({display(QStringLiteral("D1"), 1, {first, space(std::nullopt, QStringLiteral("U2"), 4)})});
    SkyLightFunctions functions = functionsFor(value);
    // When these optional callbacks are set, space lines show what they return, 10 for Space 1;
    // the Space without a number shows nil for both.
    functions.spaceGetType = [](qint32, quint64 number) { return qint32(number * 10); };
    functions.copyManagedDisplayForSpace = [](qint32, quint64) { return std::optional<QString>(QStringLiteral("D1")); };
    const SkyLightSpaceProbe probe(functions);
    // Display lines list keys sorted and describe the current record by the same selected keys;
    // each space line ends with windowCount, the length of its windows list.
    EXPECT_EQ(probe.payloadLines(probe.fetchPayload()),
              (QStringList{
                  QStringLiteral("SkyLight displays=1"),
                  QStringLiteral("SkyLight display[0] identifier=D1 keys=Current Space,Display Identifier,Spaces "
                                 "current=ManagedSpaceID=1 id64=nil uuid=nil type=nil pid=nil extraKeys= spaces=2"),
                  QStringLiteral("SkyLight display[0].space[0] ManagedSpaceID=1 id64=1 uuid=U1 type=0 pid=nil name=nil extraKeys=windows "
                                 "typeFunction=10 displayForSpace=D1 fullscreenByTileLayout=false windowCount=2"),
                  QStringLiteral("SkyLight display[0].space[1] ManagedSpaceID=nil id64=nil uuid=U2 type=4 pid=nil name=nil extraKeys= "
                                 "typeFunction=nil displayForSpace=nil fullscreenByTileLayout=false windowCount=0"),
              }));
}

TEST(SpaceSignalSampler, OneSampleReadsThePayloadOnce)
{
    int fetches = 0;
    // Each read sees a different active desktop: a sample that read twice would mix them.
    SkyLightFunctions functions = functionsFor(QVariant(), &fetches);
    // Each read returns a payload whose current number equals the read count, so the first read
    // makes A current and a second read would make B current.
    functions.copyManagedDisplaySpaces = [&fetches](qint32) -> std::optional<QVariant> {
        ++fetches;
        return payload({display(QStringLiteral("D"), fetches, {space(1, QStringLiteral("A")), space(2, QStringLiteral("B"))})});
    };
    // An empty preferences probe and a callback that returns true, which the snapshot reports as
    // screensHaveSeparateSpaces.
    const SpaceSignalSampler sampler(SkyLightSpaceProbe(functions), SpacesPreferencesProbe({}), [] { return true; });
    const SpaceSignalSnapshot snapshot = sampler.capture(QStringLiteral("r"));
    // One read fed the summary lines, identity records and payload lines alike; the match on A
    // confirms it was the first.
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(snapshot.reason, QStringLiteral("r"));
    EXPECT_TRUE(snapshot.screensHaveSeparateSpaces);
    ASSERT_EQ(snapshot.currentDesktopLines.size(), 1);
    EXPECT_TRUE(snapshot.currentDesktopLines.first().contains(QStringLiteral("managedID=1 uuid=A")));
    EXPECT_EQ(snapshot.spaceIdentityRecords.size(), 2);
    EXPECT_TRUE(snapshot.skyLightLines.first() == QStringLiteral("SkyLight displays=1"));
}
