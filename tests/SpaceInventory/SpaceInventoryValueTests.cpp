/*
 * Checks the inventory value types on their own. It covers how capture results summarise
 * themselves and build a diagnostics context, and how the enums round-trip through raw text. It
 * also covers JSON coding of snapshots and active-desktop targets, including rejection of bad
 * input, and equality of skips and reconciliation changes.
 */
#include "SpaceInventory/ActiveDesktopResolution.h"
#include "SpaceInventory/InventoryRefreshReason.h"
#include "SpaceInventory/ReconciliationResult.h"
#include "SpaceInventory/SpaceInventoryCaptureResult.h"
#include "Support/DecodingError.h"

#include "SpaceInventoryTestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace varnulo;
using namespace varnulo::test;

namespace {

// Fixed version and a non-empty partial UUID set, so the context tests can show which failure
// fields reach the context and which do not.
SpaceInventoryFailure failureWith(SpaceInventoryFailureKind kind, QString message, QMap<QString, QString> raw,
                                  QStringList symbols = {})
{
    SpaceInventoryFailure failure;
    failure.kind = kind;
    failure.message = std::move(message);
    failure.macOSVersion = QStringLiteral("Version 15.6");
    failure.failedSymbols = std::move(symbols);
    failure.partialPlistKnownSpaceUUIDs = {SpaceUUID{QStringLiteral("P")}};
    failure.rawDetails = std::move(raw);
    return failure;
}

} // namespace

TEST(SpaceInventoryCaptureResult, SuccessHasSnapshotAndEmptyContext)
{
    // A plain success carries no failure, so its diagnostics context is empty.
    const auto result = SpaceInventoryCaptureResult::success(singleDisplaySnapshot(2, 1));
    ASSERT_TRUE(result.snapshot());
    EXPECT_EQ(result.snapshot()->spaces.size(), 2);
    EXPECT_EQ(result.summaryMessage(), QStringLiteral("Inventory capture succeeded."));
    EXPECT_TRUE(result.diagnosticsContext().isEmpty());
}

TEST(SpaceInventoryCaptureResult, DegradedKeepsSnapshotAndDescribesFailure)
{
    // Zero desktops, none current; a degraded result keeps this snapshot together with the
    // failure.
    const auto result = SpaceInventoryCaptureResult::degraded(
        singleDisplaySnapshot(0, 0),
        failureWith(SpaceInventoryFailureKind::noRegularDesktops, QStringLiteral("SkyLight returned no regular Desktop spaces."),
                    {{QStringLiteral("reason"), QStringLiteral("appLaunch")}, {QStringLiteral("spaceCount"), QStringLiteral("0")}}));
    EXPECT_TRUE(result.snapshot());
    // The summary is the kind's raw name, a colon and the message.
    EXPECT_EQ(result.summaryMessage(), QStringLiteral("noRegularDesktops: SkyLight returned no regular Desktop spaces."));
    const auto context = result.diagnosticsContext();
    // The context merges kind, macOSVersion and message with the raw details, and the keys come
    // back sorted as QMap keeps them. The partial UUID set never appears. failedSymbols is absent
    // here because the list is empty.
    EXPECT_EQ(context.keys(), (QStringList{QStringLiteral("kind"), QStringLiteral("macOSVersion"), QStringLiteral("message"),
                                           QStringLiteral("reason"), QStringLiteral("spaceCount")}));
    EXPECT_FALSE(context.contains(QStringLiteral("partialPlistKnownSpaceUUIDs")));
}

TEST(SpaceInventoryCaptureResult, FailureContextOverridesRawKindAndMessageAndJoinsSymbols)
{
    // Raw details that reuse kind and message lose to the failure's own fields. Other raw entries,
    // like reason, pass through.
    const auto result = SpaceInventoryCaptureResult::failure(failureWith(
        SpaceInventoryFailureKind::symbolLoadFailed, QStringLiteral("missing"),
        {{QStringLiteral("kind"), QStringLiteral("raw")}, {QStringLiteral("message"), QStringLiteral("raw")},
         {QStringLiteral("reason"), QStringLiteral("manualApply")}},
        {QStringLiteral("SkyLight.framework"), QStringLiteral("_CGSDefaultConnection"), QStringLiteral("CGSCopyManagedDisplaySpaces")}));
    EXPECT_FALSE(result.snapshot());
    const auto context = result.diagnosticsContext();
    EXPECT_EQ(context.value(QStringLiteral("kind")), QStringLiteral("symbolLoadFailed"));
    EXPECT_EQ(context.value(QStringLiteral("message")), QStringLiteral("missing"));
    EXPECT_EQ(context.value(QStringLiteral("reason")), QStringLiteral("manualApply"));
    // Symbols are joined with commas and no spaces, in list order.
    EXPECT_EQ(context.value(QStringLiteral("failedSymbols")),
              QStringLiteral("SkyLight.framework,_CGSDefaultConnection,CGSCopyManagedDisplaySpaces"));
}

TEST(SpaceInventoryEnums, RawValuesRoundTripAndRejectOtherTexts)
{
    // Each SpaceKind survives conversion to raw text and back. Parsing rejects texts that are not
    // raw values, such as Desktop and RegularDesktop.
    for (const auto kind : {SpaceKind::regularDesktop, SpaceKind::fullscreen, SpaceKind::unknown}) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_EQ(spaceKindFromRaw(rawValue(kind)), kind);
    }
    EXPECT_FALSE(spaceKindFromRaw(QStringLiteral("Desktop")));
    EXPECT_FALSE(spaceKindFromRaw(QStringLiteral("RegularDesktop")));
    EXPECT_EQ(rawValue(InventoryRefreshReason::screenParametersChanged), QStringLiteral("screenParametersChanged"));
    EXPECT_EQ(inventoryRefreshReasonFromRaw(QStringLiteral("periodicRefresh")), InventoryRefreshReason::periodicRefresh);
    EXPECT_EQ(spaceInventoryFailureKindFromRaw(QStringLiteral("underlying")), SpaceInventoryFailureKind::underlying);
    // automatic is rejected while manualApply parses.
    EXPECT_FALSE(activeDesktopReasonFromRaw(QStringLiteral("automatic")));
    EXPECT_EQ(activeDesktopReasonFromRaw(QStringLiteral("manualApply")), ActiveDesktopReason::manualApply);
}

TEST(SpaceInventorySnapshotCoding, RoundTripsAndOmitsAbsentOptionals)
{
    SpaceInventorySnapshot snapshot = singleDisplaySnapshot(2, 2);
    // The 123 ms part checks that capturedAt keeps millisecond precision through coding.
    snapshot.capturedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, QTimeZone::utc());
    // Adds a fullscreen space with no UUID or global order, and a display with no name, to
    // exercise omitted keys.
    snapshot.spaces.append(fullscreenSpace(QStringLiteral("D"), 3, std::nullopt));
    snapshot.displays.append(DisplaySnapshot{DisplayUUID{QStringLiteral("X")}, std::nullopt, false, false});
    snapshot.plistKnownSpaceUUIDs = {SpaceUUID{QStringLiteral("S1")}, SpaceUUID{QStringLiteral("Z")}};

    const QJsonObject encoded = encodeSpaceInventorySnapshot(snapshot);
    const QJsonObject fullscreen = encoded.value(QStringLiteral("spaces")).toArray().at(2).toObject();
    // Absent optionals are left out as keys, not written as null.
    EXPECT_FALSE(fullscreen.contains(QStringLiteral("uuid")));
    EXPECT_FALSE(fullscreen.contains(QStringLiteral("globalRegularDesktopOrder")));
    EXPECT_FALSE(encoded.value(QStringLiteral("displays")).toArray().at(1).toObject().contains(QStringLiteral("localizedName")));

    // Decoding restores each part equal to the original, including the absent optionals.
    const SpaceInventorySnapshot decoded = decodeSpaceInventorySnapshot(encoded);
    EXPECT_EQ(decoded.capturedAt, snapshot.capturedAt);
    EXPECT_EQ(decoded.displays, snapshot.displays);
    EXPECT_EQ(decoded.spaces, snapshot.spaces);
    EXPECT_EQ(decoded.plistKnownSpaceUUIDs, snapshot.plistKnownSpaceUUIDs);
    EXPECT_EQ(decoded.activeMenuBarDisplayUUID, snapshot.activeMenuBarDisplayUUID);
}

TEST(SpaceInventorySnapshotCoding, RejectsUnknownKindAndMissingRequiredKey)
{
    // Starts from a valid encoding and changes one field, so only that change can cause the throw.
    QJsonObject space = encodeSpaceSnapshot(regularSpace(QStringLiteral("D"), 1, 1, QStringLiteral("S")));
    space.insert(QStringLiteral("kind"), QStringLiteral("Desktop"));
    EXPECT_THROW(decodeSpaceSnapshot(space), DecodingError);
    QJsonObject display = encodeDisplaySnapshot(test::display(QStringLiteral("D")));
    display.remove(QStringLiteral("isMain"));
    EXPECT_THROW(decodeDisplaySnapshot(display), DecodingError);
}

TEST(ActiveDesktopTarget, ComparisonCodingAndContext)
{
    // Fields in order: space, display, no global order, displayOrder 3, reason.
    ActiveDesktopTarget target{SpaceUUID{QStringLiteral("S")}, DisplayUUID{QStringLiteral("D")}, std::nullopt, 3,
                               ActiveDesktopReason::automaticSwitch};
    ActiveDesktopTarget manual = target;
    manual.reason = ActiveDesktopReason::manualApply;
    // Equality includes the reason, so the same target from another trigger differs.
    EXPECT_NE(target, manual);

    const auto context = target.diagnosticsContext();
    // Four entries when there is no global order; setting one adds a globalRegularDesktopOrder
    // entry. The reason is reported under the key trigger.
    EXPECT_EQ(context.size(), 4);
    EXPECT_EQ(context.value(QStringLiteral("trigger")), QStringLiteral("automaticSwitch"));
    EXPECT_EQ(context.value(QStringLiteral("displayOrder")), QStringLiteral("3"));
    manual.globalRegularDesktopOrder = 7;
    EXPECT_EQ(manual.diagnosticsContext().value(QStringLiteral("globalRegularDesktopOrder")), QStringLiteral("7"));
    EXPECT_EQ(manual.diagnosticsContext().value(QStringLiteral("trigger")), QStringLiteral("manualApply"));

    const QJsonObject encoded = encodeActiveDesktopTarget(target);
    // Encoding leaves out the absent global order. Decoding still needs displayOrder and a known
    // reason, and throws DecodingError otherwise.
    EXPECT_FALSE(encoded.contains(QStringLiteral("globalRegularDesktopOrder")));
    EXPECT_EQ(decodeActiveDesktopTarget(encoded), target);
    EXPECT_EQ(decodeActiveDesktopTarget(encodeActiveDesktopTarget(manual)), manual);
    QJsonObject missingOrder = encoded;
    missingOrder.remove(QStringLiteral("displayOrder"));
    EXPECT_THROW(decodeActiveDesktopTarget(missingOrder), DecodingError);
    QJsonObject badReason = encoded;
    badReason.insert(QStringLiteral("reason"), QStringLiteral("automatic"));
    EXPECT_THROW(decodeActiveDesktopTarget(badReason), DecodingError);
}

TEST(SpaceMonitorSkip, EqualityAndDescriptions)
{
    // inventoryFailed skips compare their text, so different texts differ; equal skips also hash
    // alike.
    EXPECT_NE(ActiveDesktopResolution::skipped(SpaceMonitorSkip::inventoryFailed(QStringLiteral("a"))),
              ActiveDesktopResolution::skipped(SpaceMonitorSkip::inventoryFailed(QStringLiteral("b"))));
    EXPECT_EQ(ActiveDesktopResolution::skipped(SpaceMonitorSkip::noChangeDetected()),
              ActiveDesktopResolution::skipped(SpaceMonitorSkip::noChangeDetected()));
    EXPECT_EQ(qHash(SpaceMonitorSkip::noChangeDetected()), qHash(SpaceMonitorSkip::noChangeDetected()));
    EXPECT_EQ(SpaceMonitorSkip::unresolvedActiveDesktop().description(), QStringLiteral("unresolved active Desktop"));
    EXPECT_EQ(SpaceMonitorSkip::unsupportedSpaceKind().description(), QStringLiteral("unsupported Space kind"));
    EXPECT_EQ(SpaceMonitorSkip::noChangeDetected().description(), QStringLiteral("no Desktop change detected"));
    // The description prefixes the carried text with "inventory failed: ".
    EXPECT_EQ(SpaceMonitorSkip::inventoryFailed(QStringLiteral("x: y")).description(), QStringLiteral("inventory failed: x: y"));
}

TEST(ReconciliationChange, CasesWithSamePayloadDiffer)
{
    const SpaceUUID uuid{QStringLiteral("S")};
    // Changes compare by case as well as by payload, and the UUID comparison is case-sensitive: S
    // and s differ.
    EXPECT_NE(ReconciliationChange::markedLive(uuid), ReconciliationChange::markedUnavailable(uuid));
    EXPECT_EQ(ReconciliationChange::markedLive(uuid), ReconciliationChange::markedLive(uuid));
    EXPECT_NE(ReconciliationChange::markedLive(uuid), ReconciliationChange::markedLive(SpaceUUID{QStringLiteral("s")}));
}
