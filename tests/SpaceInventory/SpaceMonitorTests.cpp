#include "Fakes/FakeSnapshotSource.h"
#include "Fakes/ManualNotificationSource.h"
#include "Fakes/RecordingDiagnosticsLogger.h"
#include "SpaceInventory/SpaceMonitor.h"

#include "SpaceInventoryTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace varnulo;
using namespace varnulo::test;
using namespace std::chrono_literals;

namespace {

SpaceInventoryCaptureResult captured(const SpaceInventorySnapshot& snapshot)
{
    return SpaceInventoryCaptureResult::success(snapshot);
}

SpaceInventoryCaptureResult failedCapture()
{
    SpaceInventoryFailure failure;
    failure.kind = SpaceInventoryFailureKind::underlying;
    failure.message = QStringLiteral("X went away");
    failure.macOSVersion = QStringLiteral("Test OS");
    failure.rawDetails = {{QStringLiteral("reason"), QStringLiteral("raw")}};
    return SpaceInventoryCaptureResult::failure(failure);
}

class MonitorTest : public ::testing::Test {
protected:
    MonitorTest()
    {
        monitor = std::make_unique<SpaceMonitor>(source, logger, ActiveDesktopResolver{}, activeSpace, screens);
    }

    // Every event yielded so far, without waiting for more.
    QList<SpaceMonitorEvent> drain()
    {
        QList<SpaceMonitorEvent> events;
        while (monitor->events().pendingCount() > 0) {
            events.append(*runTask(monitor->events().next()));
        }
        return events;
    }

    QList<SpaceMonitorEvent> waitForEvents(qsizetype count)
    {
        QList<SpaceMonitorEvent> events;
        while (events.size() < count) {
            if (!waitUntil([&] { return monitor->events().pendingCount() > 0; }, 5s)) {
                break;
            }
            events.append(drain());
        }
        return events;
    }

    std::shared_ptr<FakeSnapshotSource> source =
        std::make_shared<FakeSnapshotSource>(SpaceInventoryCaptureResult::success(singleDisplaySnapshot(1, 1)));
    std::shared_ptr<RecordingDiagnosticsLogger> logger = std::make_shared<RecordingDiagnosticsLogger>();
    std::shared_ptr<ManualNotificationSource> activeSpace = std::make_shared<ManualNotificationSource>();
    std::shared_ptr<ManualNotificationSource> screens = std::make_shared<ManualNotificationSource>();
    std::unique_ptr<SpaceMonitor> monitor;
};

} // namespace

TEST_F(MonitorTest, StartWithExistingSnapshotCapturesNothingAndRegistersOnce)
{
    source->latest = singleDisplaySnapshot(2, 1);
    monitor->start();
    monitor->start();
    EXPECT_EQ(activeSpace->registrations, 1);
    EXPECT_EQ(screens->registrations, 1);
    ASSERT_TRUE(drainEvents());
    EXPECT_TRUE(source->pending.empty());
    EXPECT_EQ(monitor->events().pendingCount(), 0u);
    monitor->stop();
    EXPECT_EQ(activeSpace->observerCount(), 0u);
    EXPECT_EQ(screens->observerCount(), 0u);
}

TEST_F(MonitorTest, InitialCaptureYieldsInventoryRefreshedOrSkip)
{
    source->immediateResults = {captured(singleDisplaySnapshot(3, 1))};
    monitor->start();
    auto events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].kind, SpaceMonitorEvent::Kind::inventoryRefreshed);
    EXPECT_EQ(source->pending.front()->reason, InventoryRefreshReason::appLaunch);
    EXPECT_EQ(logger->messages(), QStringList{QStringLiteral("Initial monitor inventory captured.")});
    EXPECT_EQ(logger->events()[0].context, (QMap<QString, QString>{{QStringLiteral("spaces"), QStringLiteral("3")},
                                                                     {QStringLiteral("displays"), QStringLiteral("1")}}));
    EXPECT_EQ(logger->events()[0].category, DiagnosticCategory::monitor);

    auto second = std::make_unique<SpaceMonitor>(source, logger, ActiveDesktopResolver{}, activeSpace, screens);
    source->immediateResults = {failedCapture()};
    second->start();
    ASSERT_TRUE(waitUntil([&] { return second->events().pendingCount() == 1; }));
    const auto skipped = *runTask(second->events().next());
    EXPECT_EQ(skipped.kind, SpaceMonitorEvent::Kind::skipped);
    EXPECT_EQ(skipped.skip->kind, SpaceMonitorSkip::Kind::inventoryFailed);
    const auto event = logger->events().last();
    EXPECT_EQ(event.level, DiagnosticLevel::warning);
    EXPECT_EQ(event.message, QStringLiteral("Space monitor skipped: inventory failed: underlying: X went away"));
    EXPECT_EQ(event.context.value(QStringLiteral("reason")), QStringLiteral("appLaunch"));
    EXPECT_EQ(event.context.value(QStringLiteral("kind")), QStringLiteral("underlying"));
    EXPECT_FALSE(second->previousSnapshot());
}

TEST_F(MonitorTest, ActiveSpaceChangesResolveSkipAndMoveTheBaseline)
{
    source->latest = singleDisplaySnapshot(3, 1);
    monitor->start();

    // No change.
    source->immediateResults = {captured(singleDisplaySnapshot(3, 1))};
    activeSpace->fire();
    auto events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].skip, SpaceMonitorSkip::noChangeDetected());
    EXPECT_EQ(logger->events().last().message, QStringLiteral("Space monitor skipped: no Desktop change detected"));
    EXPECT_EQ(logger->events().last().level, DiagnosticLevel::warning);
    EXPECT_EQ(logger->events().last().context,
              (QMap<QString, QString>{{QStringLiteral("reason"), QStringLiteral("activeSpaceChanged")}}));

    // A switch to a fullscreen Space is skipped but becomes the baseline.
    auto fullscreen = singleDisplaySnapshot(3, 0);
    fullscreen.spaces.append(fullscreenSpace(u"D"_s, 4, QStringLiteral("F"), true));
    source->immediateResults = {captured(fullscreen)};
    activeSpace->fire();
    events = waitForEvents(1);
    EXPECT_EQ(events[0].skip, SpaceMonitorSkip::unsupportedSpaceKind());

    source->immediateResults = {captured(singleDisplaySnapshot(3, 1))};
    activeSpace->fire();
    events = waitForEvents(1);
    ASSERT_EQ(events[0].kind, SpaceMonitorEvent::Kind::activeDesktopChanged);
    EXPECT_EQ(events[0].target->spaceUUID.rawValue, QStringLiteral("S1"));
    EXPECT_EQ(events[0].target->reason, ActiveDesktopReason::automaticSwitch);
    EXPECT_EQ(logger->events().last().message, QStringLiteral("Desktop switch target resolved."));
    EXPECT_EQ(logger->events().last().context.value(QStringLiteral("spaceUUID")), QStringLiteral("S1"));
}

TEST_F(MonitorTest, ScreenChangeRefreshesBaselineWithoutResolving)
{
    source->latest = singleDisplaySnapshot(3, 1);
    monitor->start();
    source->immediateResults = {captured(singleDisplaySnapshot(3, 2))};
    screens->fire();
    auto events = waitForEvents(1);
    ASSERT_EQ(events[0].kind, SpaceMonitorEvent::Kind::inventoryRefreshed);
    EXPECT_EQ(source->pending.back()->reason, InventoryRefreshReason::screenParametersChanged);
    EXPECT_EQ(logger->events().last().message,
              QStringLiteral("Screen parameters changed; inventory refreshed without scheduling rules."));

    source->immediateResults = {captured(singleDisplaySnapshot(3, 2))};
    activeSpace->fire();
    events = waitForEvents(1);
    EXPECT_EQ(events[0].skip, SpaceMonitorSkip::noChangeDetected());
}

TEST_F(MonitorTest, ManualApplyResolvesWithoutChangeAndWorksWhenStopped)
{
    source->latest = singleDisplaySnapshot(2, 2);
    source->immediateResults = {captured(singleDisplaySnapshot(2, 2))};
    runTask(monitor->requestManualApply());
    EXPECT_EQ(monitor->events().pendingCount(), 1u) << "the call returns after the yield";
    auto events = drain();
    ASSERT_EQ(events[0].kind, SpaceMonitorEvent::Kind::manualApplyRequested);
    EXPECT_EQ(events[0].target->spaceUUID.rawValue, QStringLiteral("S2"));
    EXPECT_EQ(events[0].target->reason, ActiveDesktopReason::manualApply);
    EXPECT_EQ(logger->events().last().message, QStringLiteral("Manual apply target resolved."));
    EXPECT_EQ(logger->events().last().context.value(QStringLiteral("trigger")), QStringLiteral("manualApply"));

    source->immediateResults = {failedCapture()};
    runTask(monitor->requestManualApply());
    events = drain();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].kind, SpaceMonitorEvent::Kind::skipped);
    EXPECT_EQ(logger->events().last().context.value(QStringLiteral("reason")), QStringLiteral("manualApply"));
}

TEST_F(MonitorTest, ReleasedMonitorsPendingNotificationTasksYieldNothing)
{
    source->latest = singleDisplaySnapshot(2, 1);
    source->holdRefreshes = true;
    monitor->start();
    activeSpace->fire();
    ASSERT_EQ(source->pending.size(), 1u);
    auto queue = monitor->events(); // shares the stream's state
    monitor.reset();
    source->release(0, captured(singleDisplaySnapshot(2, 2)));
    ASSERT_TRUE(drainEvents());
    EXPECT_EQ(queue.pendingCount(), 0u);
    EXPECT_TRUE(logger->events().isEmpty());
}

// A, B, C in quick succession; B's capture returns last. The stream must follow the order of
// the changes: B's late result neither yields nor becomes the baseline, so C is compared with
// the baseline it was meant to be compared with.
TEST_F(MonitorTest, LateOlderCaptureIsNotYieldedAndDoesNotReplaceTheBaseline)
{
    source->latest = singleDisplaySnapshot(3, 1);
    source->holdRefreshes = true;
    monitor->start();
    activeSpace->fire(); // to desktop 2
    activeSpace->fire(); // to desktop 3
    activeSpace->fire(); // back to desktop 1
    ASSERT_EQ(source->pending.size(), 3u);

    source->release(0, captured(singleDisplaySnapshot(3, 2)));
    auto events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].target->spaceUUID.rawValue, QStringLiteral("S2"));

    source->release(2, captured(singleDisplaySnapshot(3, 1)));
    events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1);
    ASSERT_EQ(events[0].kind, SpaceMonitorEvent::Kind::activeDesktopChanged);
    EXPECT_EQ(events[0].target->spaceUUID.rawValue, QStringLiteral("S1"));

    source->release(1, captured(singleDisplaySnapshot(3, 3)));
    ASSERT_TRUE(drainEvents());
    EXPECT_EQ(monitor->events().pendingCount(), 0u);
    ASSERT_TRUE(monitor->previousSnapshot());
    EXPECT_TRUE(monitor->previousSnapshot()->spaces[0].isCurrentForDisplay) << "desktop 1 stays the baseline";
}

// A failed capture holds no layout, so it never makes an older capture stale: the switch that the
// older capture saw is still yielded and compared with the last good baseline. A failure that
// returns after a newer snapshot is still reported as a skip and leaves the baseline alone.
TEST_F(MonitorTest, FailedCapturesAreAlwaysReportedAndNeverHideAnOlderSwitch)
{
    source->latest = singleDisplaySnapshot(3, 1);
    source->holdRefreshes = true;
    monitor->start();
    activeSpace->fire(); // to desktop 2
    activeSpace->fire(); // its capture fails
    ASSERT_EQ(source->pending.size(), 2u);

    source->release(1, failedCapture());
    auto events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].skip->kind, SpaceMonitorSkip::Kind::inventoryFailed);

    source->release(0, captured(singleDisplaySnapshot(3, 2)));
    events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1);
    ASSERT_EQ(events[0].kind, SpaceMonitorEvent::Kind::activeDesktopChanged);
    EXPECT_EQ(events[0].target->spaceUUID.rawValue, QStringLiteral("S2"));

    activeSpace->fire(); // its capture fails late
    activeSpace->fire(); // to desktop 3
    ASSERT_EQ(source->pending.size(), 4u);
    source->release(3, captured(singleDisplaySnapshot(3, 3)));
    events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].target->spaceUUID.rawValue, QStringLiteral("S3"));
    source->release(2, failedCapture());
    events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].skip->kind, SpaceMonitorSkip::Kind::inventoryFailed);
    EXPECT_EQ(logger->events().last().message, QStringLiteral("Space monitor skipped: inventory failed: underlying: X went away"));
    ASSERT_TRUE(monitor->previousSnapshot());
    EXPECT_TRUE(monitor->previousSnapshot()->spaces[2].isCurrentForDisplay) << "desktop 3 stays the baseline";
}

// Every desktop change the monitor notices while started is counted as it is noticed: switches
// and, with the layout notification, renames, desktops added or removed and reorders. A switch's
// event carries the count at which its capture began, so a newer change tells that snapshot apart
// from what shows; every skip says which capture it comes from.
TEST_F(MonitorTest, DesktopChangesAreCountedAsNoticedAndASwitchCarriesTheCountItsCaptureBeganAt)
{
    auto layout = std::make_shared<ManualNotificationSource>();
    monitor = std::make_unique<SpaceMonitor>(source, logger, ActiveDesktopResolver{}, activeSpace, screens, layout);
    source->latest = singleDisplaySnapshot(3, 1);
    source->holdRefreshes = true;
    activeSpace->fire();
    layout->fire();
    EXPECT_EQ(monitor->desktopChangesSeen(), 0u) << "not started";

    monitor->start();
    EXPECT_EQ(layout->registrations, 1);
    activeSpace->fire(); // to desktop 2; its capture begins at 1
    layout->fire();      // another desktop renamed: counted, and captured
    EXPECT_EQ(monitor->desktopChangesSeen(), 2u);
    ASSERT_EQ(source->pending.size(), 2u);
    EXPECT_EQ(source->pending[1]->reason, InventoryRefreshReason::desktopLayoutChanged);
    activeSpace->fire(); // to desktop 3; begins at 3
    activeSpace->fire(); // its capture fails
    screens->fire();     // its capture fails too
    EXPECT_EQ(monitor->desktopChangesSeen(), 4u) << "a screen change is no desktop change";
    ASSERT_EQ(source->pending.size(), 5u);

    source->release(0, captured(singleDisplaySnapshot(3, 2)));
    auto events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1);
    ASSERT_EQ(events[0].kind, SpaceMonitorEvent::Kind::activeDesktopChanged);
    EXPECT_EQ(events[0].changesSeenBeforeCapture, 1u);
    source->release(1, captured(singleDisplaySnapshot(3, 2))); // desktop 2 still shows: nothing to yield
    source->release(2, captured(singleDisplaySnapshot(3, 3)));
    events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].changesSeenBeforeCapture, 3u);
    source->release(3, failedCapture());
    source->release(4, failedCapture());
    events = waitForEvents(2);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].skip->kind, SpaceMonitorSkip::Kind::inventoryFailed);
    EXPECT_EQ(events[0].reason, InventoryRefreshReason::activeSpaceChanged);
    EXPECT_EQ(events[1].reason, InventoryRefreshReason::screenParametersChanged);

    monitor->stop();
    activeSpace->fire();
    layout->fire();
    EXPECT_EQ(monitor->desktopChangesSeen(), 4u) << "stopped";
    EXPECT_EQ(layout->observerCount(), 0u);
}

// A layout change (a rename, a desktop added or removed, a reorder) can leave the current index
// as it was and still put another desktop there; no switch is announced then. The monitor
// captures after every layout change: another desktop showing is a switch like any other, the
// same desktop still showing is no skip of anything the user did and says nothing, and a capture
// that cannot tell is reported as the layout change's. Every outcome moves the baseline.
TEST_F(MonitorTest, ALayoutChangeYieldsASwitchOnlyWhenAnotherDesktopNowShows)
{
    auto renamedCurrent = singleDisplaySnapshot(3, 2);
    renamedCurrent.spaces[1].uuid = SpaceUUID{QStringLiteral("S2-renamed")};
    renamedCurrent.spaces[1].managedSpaceID = ManagedSpaceID{7};
    auto fullscreen = singleDisplaySnapshot(3, 0);
    fullscreen.spaces.append(fullscreenSpace(u"D"_s, 4, QStringLiteral("F"), true));
    struct Case {
        const char* name;
        SpaceInventoryCaptureResult capture;
        std::optional<QString> switchedTo;
        std::optional<QString> skip; // the entry of a capture that cannot tell
    };
    const std::vector<Case> cases = {
        {"the same desktop still shows", captured(singleDisplaySnapshot(4, 2)), std::nullopt, std::nullopt},
        {"another desktop shows at the same index", captured(renamedCurrent), u"S2-renamed"_s, std::nullopt},
        {"the capture fails", failedCapture(), std::nullopt, u"Space monitor skipped: inventory failed: underlying: X went away"_s},
        {"no desktop shows", captured(fullscreen), std::nullopt, u"Space monitor skipped: unsupported Space kind"_s},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.name);
        auto layout = std::make_shared<ManualNotificationSource>();
        logger->clear();
        source->pending.clear();
        source->latest = singleDisplaySnapshot(3, 2);
        source->holdRefreshes = true;
        monitor = std::make_unique<SpaceMonitor>(source, logger, ActiveDesktopResolver{}, activeSpace, screens, layout);
        monitor->start();
        layout->fire();
        ASSERT_EQ(source->pending.size(), 1u);
        EXPECT_EQ(source->pending[0]->reason, InventoryRefreshReason::desktopLayoutChanged);
        source->release(0, tested.capture);
        ASSERT_TRUE(drainEvents());
        // The marker after it: a switch with nothing changed since.
        source->holdRefreshes = false;
        source->immediateResults = {tested.capture.snapshot() ? tested.capture : captured(singleDisplaySnapshot(3, 2))};
        activeSpace->fire();
        QList<SpaceMonitorEvent> events = waitForEvents(tested.skip || tested.switchedTo ? 2 : 1);
        const QStringList messages = logger->messages();
        if (tested.switchedTo) {
            ASSERT_EQ(events.size(), 2);
            ASSERT_EQ(events[0].kind, SpaceMonitorEvent::Kind::activeDesktopChanged);
            EXPECT_EQ(events[0].target->spaceUUID.rawValue, *tested.switchedTo);
            EXPECT_EQ(events[0].target->reason, ActiveDesktopReason::automaticSwitch);
            EXPECT_EQ(events[0].changesSeenBeforeCapture, 1u);
            EXPECT_EQ(messages.value(0), QStringLiteral("Desktop switch target resolved."));
        } else if (tested.skip) {
            ASSERT_EQ(events.size(), 2);
            ASSERT_EQ(events[0].kind, SpaceMonitorEvent::Kind::skipped);
            EXPECT_EQ(events[0].reason, InventoryRefreshReason::desktopLayoutChanged);
            EXPECT_EQ(messages.value(0), *tested.skip);
            EXPECT_EQ(logger->events().value(0).context.value(QStringLiteral("reason")), QStringLiteral("desktopLayoutChanged"));
        } else {
            ASSERT_EQ(events.size(), 1);
        }
        // The switch notification that follows compares with the layout change's capture, when it
        // gave one: nothing changed since.
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last().skip, SpaceMonitorSkip::noChangeDetected());
        EXPECT_EQ(events.last().reason, InventoryRefreshReason::activeSpaceChanged);
        EXPECT_EQ(messages.count(QStringLiteral("Space monitor skipped: no Desktop change detected")), 1)
            << messages.join(u" | ").toStdString();
        EXPECT_EQ(messages.size(), tested.skip || tested.switchedTo ? 2 : 1) << messages.join(u" | ").toStdString();
    }
}

// A rule run's check that found another desktop showing is handed over as the newest capture: it
// is resolved against the baseline like a switch's capture and replaces it, and a capture of the
// monitor's own that began before it no longer counts when it answers. Another desktop showing is
// a switch that carries the count the check began at; the same desktop still showing says nothing;
// a Space that runs no rules is reported. While stopped, nothing happens.
TEST_F(MonitorTest, ACheckHandedOverIsResolvedAsTheNewestCapture)
{
    auto fullscreen = singleDisplaySnapshot(3, 0);
    fullscreen.spaces.append(fullscreenSpace(u"D"_s, 4, QStringLiteral("F"), true));
    struct Case {
        const char* name;
        SpaceInventorySnapshot handedOver;
        bool started;
        std::optional<QString> switchedTo;
        std::optional<QString> skip;
    };
    const std::vector<Case> cases = {
        {"another desktop shows", singleDisplaySnapshot(3, 2), true, u"S2"_s, std::nullopt},
        {"the same desktop still shows", singleDisplaySnapshot(3, 1), true, std::nullopt, std::nullopt},
        {"a full-screen Space shows", fullscreen, true, std::nullopt, u"Space monitor skipped: unsupported Space kind"_s},
        {"the monitor is stopped", singleDisplaySnapshot(3, 2), false, std::nullopt, std::nullopt},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.name);
        logger->clear();
        source->pending.clear();
        source->latest = singleDisplaySnapshot(3, 1);
        source->holdRefreshes = true;
        monitor = std::make_unique<SpaceMonitor>(source, logger, ActiveDesktopResolver{}, activeSpace, screens);
        monitor->start();
        activeSpace->fire(); // its capture is under way
        if (!tested.started) {
            monitor->stop();
        }
        monitor->takeCheckCapture(tested.handedOver, 7);
        ASSERT_TRUE(drainEvents());
        QList<SpaceMonitorEvent> events = drain();
        const QStringList messages = logger->messages();
        if (tested.switchedTo) {
            ASSERT_EQ(events.size(), 1);
            ASSERT_EQ(events[0].kind, SpaceMonitorEvent::Kind::activeDesktopChanged);
            EXPECT_EQ(events[0].target->spaceUUID.rawValue, *tested.switchedTo);
            EXPECT_EQ(events[0].target->reason, ActiveDesktopReason::automaticSwitch);
            EXPECT_EQ(events[0].changesSeenBeforeCapture, 7u);
            EXPECT_EQ(messages, QStringList{QStringLiteral("Desktop switch target resolved.")});
        } else if (tested.skip) {
            ASSERT_EQ(events.size(), 1);
            EXPECT_EQ(events[0].skip, SpaceMonitorSkip::unsupportedSpaceKind());
            EXPECT_EQ(events[0].reason, InventoryRefreshReason::activeSpaceChanged);
            EXPECT_EQ(messages, QStringList{*tested.skip});
        } else {
            EXPECT_TRUE(events.isEmpty());
            EXPECT_TRUE(messages.isEmpty()) << messages.join(u" | ").toStdString();
        }
        ASSERT_TRUE(monitor->previousSnapshot());
        EXPECT_EQ(monitor->previousSnapshot()->spaces,
                  tested.started ? tested.handedOver.spaces : singleDisplaySnapshot(3, 1).spaces);

        // The monitor's own capture that began before the handover answers now.
        source->release(0, captured(singleDisplaySnapshot(3, 3)));
        ASSERT_TRUE(drainEvents());
        events = drain();
        if (tested.started) {
            EXPECT_TRUE(events.isEmpty());
            EXPECT_EQ(monitor->previousSnapshot()->spaces, tested.handedOver.spaces);
        } else {
            ASSERT_EQ(events.size(), 1);
            EXPECT_EQ(events[0].target->spaceUUID.rawValue, QStringLiteral("S3"));
        }
    }
}
