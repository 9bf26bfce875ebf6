// A switch's rules run on the desktop that shows once the desktops settle, whatever layout change
// (a rename, a desktop added or removed, a reorder) comes around it. The real Space monitor and
// rule scheduler, joined as the application's event loop joins them, over a scripted window
// manager: every capture, delay, configuration load and action waits until the test lets it go.
#include "Automation/RuleScheduler.h"

#include "Fakes/FakeConfigurationStore.h"
#include "Fakes/FakeSnapshotSource.h"
#include "Fakes/FakeUserSettingsStore.h"
#include "Fakes/Gate.h"
#include "Fakes/ManualNotificationSource.h"
#include "Fakes/RecordingDiagnosticsLogger.h"
#include "SpaceInventory/SpaceMonitor.h"
#include "Support/TaskHandle.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QSet>

#include <functional>
#include <random>
#include <tuple>

using namespace varnulo;
using varnulo::test::FakeConfigurationStore;
using varnulo::test::FakeSnapshotSource;
using varnulo::test::FakeUserSettingsStore;
using varnulo::test::Gate;
using varnulo::test::ManualNotificationSource;
using varnulo::test::RecordingDiagnosticsLogger;
using varnulo::test::waitUntil;

namespace {

const DisplayUUID display{QStringLiteral("DISPLAY-1")};

// The desktops as the window manager keeps them: names in order and the current index. A desktop
// is known by its name, so a renamed desktop is another one.
struct Desktops {
    QStringList names;
    int current = 0;

    QString showing() const { return names.at(current); }

    SpaceInventorySnapshot snapshot() const
    {
        SpaceInventorySnapshot snapshot;
        snapshot.capturedAt = QDateTime::currentDateTimeUtc();
        snapshot.activeMenuBarDisplayUUID = display;
        snapshot.displays.append(DisplaySnapshot{display, QStringLiteral("Screen"), true, true});
        for (int i = 0; i < names.size(); ++i) {
            SpaceSnapshot space;
            space.uuid = SpaceUUID{names[i]};
            space.displayUUID = display;
            space.kind = SpaceKind::regularDesktop;
            space.displayOrder = i + 1;
            space.globalRegularDesktopOrder = i + 1;
            space.isCurrentForDisplay = i == current;
            snapshot.spaces.append(space);
        }
        return snapshot;
    }
};

// Each request waits until the test opens its gate, or the run is cancelled.
class HeldSleep {
public:
    std::vector<std::shared_ptr<Gate>> requests;

    RuleScheduler::SleepFunction function()
    {
        return [this](std::chrono::nanoseconds, std::stop_token token) { return sleep(this, std::move(token)); };
    }

private:
    static QCoro::Task<SleepOutcome> sleep(HeldSleep* self, std::stop_token token)
    {
        auto gate = std::make_shared<Gate>();
        self->requests.push_back(gate);
        {
            std::stop_callback onStop(token, [gate] { gate->open(); });
            co_await gate->wait();
        }
        co_return token.stop_requested() ? SleepOutcome::cancelled : SleepOutcome::completed;
    }
};

// Records which desktop each run applies, and what showed as it began; while `hold` is set, a
// run's actions last until the test opens its gate or the run is cancelled.
class HeldPipeline final : public ActionPipelineRunning {
public:
    struct Call {
        QString target;
        QString showing;
        int period = 0;
        std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    };
    // What shows now, and the number of the period it has been showing for.
    std::function<std::pair<QString, int>()> observe;
    bool hold = false;
    QList<std::shared_ptr<Call>> calls;

    QCoro::Task<QList<ActionResult>> runActions(DesktopConfiguration, RuleRunContext context, std::stop_token token) override
    {
        auto call = std::make_shared<Call>();
        call->target = context.target.spaceUUID.rawValue;
        std::tie(call->showing, call->period) = observe();
        calls.append(call);
        if (hold) {
            std::stop_callback onStop(token, [gate = call->gate] { gate->open(); });
            co_await call->gate->wait();
        } else {
            call->gate->open();
        }
        ActionResult result;
        result.actionID = QStringLiteral("marker");
        result.actionName = QStringLiteral("Marker");
        result.actionType = ActionType::custom;
        result.status = token.stop_requested() ? ActionStatus::cancelled : ActionStatus::success;
        result.startedAt = QDateTime::currentDateTimeUtc();
        result.finishedAt = result.startedAt;
        co_return QList<ActionResult>{result};
    }
};

// The monitor's events reach the scheduler as the application's event loop hands them on.
QCoro::Task<> forwardEvents(std::shared_ptr<SpaceMonitor> monitor, std::weak_ptr<RuleScheduler> weakScheduler,
                            std::stop_token token)
{
    while (true) {
        std::optional<SpaceMonitorEvent> event = co_await monitor->events().next(token);
        const std::shared_ptr<RuleScheduler> scheduler = weakScheduler.lock();
        if (!event || !scheduler) {
            co_return;
        }
        if (event->kind == SpaceMonitorEvent::Kind::activeDesktopChanged) {
            scheduler->scheduleAutomaticRun(*event->target, *event->snapshot, event->changesSeenBeforeCapture.value());
        } else if (event->kind == SpaceMonitorEvent::Kind::skipped && event->reason == InventoryRefreshReason::activeSpaceChanged
                   && event->skip->kind == SpaceMonitorSkip::Kind::inventoryFailed) {
            scheduler->cancelCurrentRun(RuleRunCancellationReason::newerDesktopBecameActive);
        }
    }
}

// The window manager, the monitor, the scheduler and a plain record of which desktop showed when.
class SwitchWorld {
public:
    explicit SwitchWorld(QStringList names)
    {
        desktops.names = std::move(names);
        settings->settings.onboardingCompleted = true;
        settings->settings.postSwitchDelayMilliseconds = 300;
        store->answerOnNextTurn = false;
        store->writesAllowed = false;
        source->holdRefreshes = true;
        configureShownDesktops();
        source->latest = desktops.snapshot();
        pipeline->observe = [this] { return std::make_pair(desktops.showing(), period); };
        monitor = std::make_shared<SpaceMonitor>(source, logger, ActiveDesktopResolver{}, activeSpace, screens, layout);
        scheduler = std::make_shared<RuleScheduler>(
            store, settings, source, pipeline, logger, nullptr,
            [weakMonitor = std::weak_ptr<SpaceMonitor>(monitor)] {
                const auto current = weakMonitor.lock();
                return current ? current->desktopChangesSeen() : 0;
            },
            ActiveDesktopResolver{}, sleep.function());
        loop.emplace([monitor = monitor, weakScheduler = std::weak_ptr<RuleScheduler>(scheduler)](std::stop_token token) {
            return forwardEvents(monitor, weakScheduler, token);
        });
        monitor->start();
    }

    ~SwitchWorld()
    {
        loop.reset();
        monitor->stop();
        scheduler.reset();
        static_cast<void>(varnulo::test::drainEvents());
    }

    // The user switches to another desktop.
    void switchTo(int index)
    {
        const QString before = desktops.showing();
        desktops.current = index;
        noteShowing(before);
        activeSpace->fire();
    }

    // The window manager changes the layout; when it also moves the current index (to keep the
    // same desktop showing), it announces that too.
    void changeLayout(const std::function<void(Desktops&)>& change)
    {
        const QString before = desktops.showing();
        const int indexBefore = desktops.current;
        change(desktops);
        configureShownDesktops();
        noteShowing(before);
        layout->fire();
        if (desktops.current != indexBefore) {
            activeSpace->fire();
        }
    }

    // Lets every capture, delay, load and action go on; true once nothing is left to run.
    [[nodiscard]] bool settle()
    {
        pipeline->hold = false;
        QDeadlineTimer deadline(std::chrono::seconds(30));
        while (!deadline.hasExpired()) {
            const bool released = releaseEverything();
            if (!varnulo::test::drainEvents()) {
                return false;
            }
            if (!released && idle()) {
                return true;
            }
            if (!released) {
                // An earlier run's end is looked for on a timer.
                varnulo::test::spinFor(std::chrono::milliseconds(5));
            }
        }
        return false;
    }

    bool releaseEverything()
    {
        bool released = false;
        for (std::size_t i = 0; i < source->pending.size(); ++i) {
            if (!source->pending[i]->gate->isOpen()) {
                source->release(i, SpaceInventoryCaptureResult::success(desktops.snapshot()));
                released = true;
            }
        }
        for (const auto& gate : sleep.requests) {
            if (!gate->isOpen()) {
                gate->open();
                released = true;
            }
        }
        for (const auto& call : pipeline->calls) {
            if (!call->gate->isOpen()) {
                call->gate->open();
                released = true;
            }
        }
        if (const std::shared_ptr<Gate> loads = std::exchange(store->holdLoads, nullptr)) {
            loads->open();
            released = true;
        }
        return released;
    }

    bool idle() const
    {
        return monitor->events().pendingCount() == 0 && !scheduler->hasPendingRun() && scheduler->runsInProgress() == 0;
    }

    QString log() const { return logger->messages().join(u" | "); }

    Desktops desktops;
    // Counts the periods during which one desktop showed without interruption.
    int period = 0;

    std::shared_ptr<FakeConfigurationStore> store = std::make_shared<FakeConfigurationStore>();
    std::shared_ptr<FakeUserSettingsStore> settings = std::make_shared<FakeUserSettingsStore>();
    std::shared_ptr<FakeSnapshotSource> source =
        std::make_shared<FakeSnapshotSource>(SpaceInventoryCaptureResult::success(SpaceInventorySnapshot{}));
    std::shared_ptr<HeldPipeline> pipeline = std::make_shared<HeldPipeline>();
    std::shared_ptr<RecordingDiagnosticsLogger> logger = std::make_shared<RecordingDiagnosticsLogger>();
    std::shared_ptr<ManualNotificationSource> activeSpace = std::make_shared<ManualNotificationSource>();
    std::shared_ptr<ManualNotificationSource> screens = std::make_shared<ManualNotificationSource>();
    std::shared_ptr<ManualNotificationSource> layout = std::make_shared<ManualNotificationSource>();
    HeldSleep sleep;
    std::shared_ptr<SpaceMonitor> monitor;
    std::shared_ptr<RuleScheduler> scheduler;
    std::optional<TaskHandle> loop;

private:
    void noteShowing(const QString& before)
    {
        if (desktops.showing() != before) {
            ++period;
        }
    }

    // Every desktop the window manager shows has rules that apply (the coordinator adds a new
    // one as it captures it).
    void configureShownDesktops()
    {
        for (const QString& name : std::as_const(desktops.names)) {
            const SpaceUUID space{name};
            const bool known = std::any_of(store->stored.desktops.cbegin(), store->stored.desktops.cend(),
                                           [&](const DesktopConfiguration& desktop) { return desktop.spaceUUID == space; });
            if (!known) {
                DesktopConfiguration desktop;
                desktop.id = DesktopConfigurationID::generate();
                desktop.spaceUUID = space;
                desktop.availability = DesktopAvailability::live;
                desktop.name = name;
                desktop.mode = DesktopMode::applySettings;
                store->stored.desktops.append(desktop);
            }
        }
    }
};

enum class LayoutChange { rename, add, remove, reorder };
// When the change comes, for a run scheduled by a switch to desktop B.
enum class Moment { beforeTheDelayEnds, duringTheCheck, betweenTheCheckAndTheFirstAction, duringTheActions };

struct Cell {
    LayoutChange change;
    Moment moment;
    bool anotherShows;
};

std::string cellName(const Cell& cell);

void PrintTo(const Cell& cell, std::ostream* out)
{
    *out << cellName(cell);
}

// A, B, C, D with B showing at index 1. The window manager keeps the index, so in the cases where
// another desktop shows, no switch is announced.
void applyChange(Desktops& desktops, LayoutChange change, bool anotherShows)
{
    switch (change) {
    case LayoutChange::rename:
        desktops.names[anotherShows ? 1 : 2] = QStringLiteral("Renamed");
        break;
    case LayoutChange::add:
        desktops.names.insert(anotherShows ? 1 : desktops.names.size(), QStringLiteral("Added"));
        break;
    case LayoutChange::remove:
        desktops.names.removeAt(anotherShows ? 1 : 3);
        break;
    case LayoutChange::reorder:
        if (anotherShows) {
            desktops.names.swapItemsAt(1, 2);
        } else {
            desktops.names.swapItemsAt(2, 3);
        }
        break;
    }
}

std::string cellName(const Cell& cell)
{
    const char* changes[] = {"ARename", "ADesktopAdded", "ADesktopRemoved", "AReorder"};
    const char* moments[] = {"BeforeTheDelayEnds", "DuringTheCheck", "BetweenTheCheckAndTheFirstAction", "DuringTheActions"};
    return std::string(changes[static_cast<int>(cell.change)]) + moments[static_cast<int>(cell.moment)]
        + (cell.anotherShows ? "AnotherDesktopShows" : "TheSameDesktopShows");
}

std::vector<Cell> everyCell()
{
    std::vector<Cell> cells;
    for (const LayoutChange change : {LayoutChange::rename, LayoutChange::add, LayoutChange::remove, LayoutChange::reorder}) {
        for (const Moment moment : {Moment::beforeTheDelayEnds, Moment::duringTheCheck,
                                    Moment::betweenTheCheckAndTheFirstAction, Moment::duringTheActions}) {
            for (const bool anotherShows : {false, true}) {
                cells.push_back({change, moment, anotherShows});
            }
        }
    }
    return cells;
}

class RunsAfterALayoutChange : public ::testing::TestWithParam<Cell> {};

// After the last change settles, the desktop that shows has had its rules run exactly once for the
// user's switch, and no run ever began while another desktop showed. A run that began on B before
// the change (during its actions) counts for B; the desktop that shows afterwards still gets its own.
TEST_P(RunsAfterALayoutChange, TheDesktopThatShowsRunsOnce)
{
    const Cell cell = GetParam();
    SwitchWorld world({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    const auto change = [&] { world.changeLayout([&](Desktops& desktops) { applyChange(desktops, cell.change, cell.anotherShows); }); };

    world.switchTo(1);
    ASSERT_EQ(world.source->pending.size(), 1u);
    world.source->release(0, SpaceInventoryCaptureResult::success(world.desktops.snapshot()));
    ASSERT_TRUE(waitUntil([&] { return world.sleep.requests.size() == 1; })) << world.log().toStdString();

    if (cell.moment == Moment::beforeTheDelayEnds) {
        change();
    } else {
        world.store->holdLoads = cell.moment == Moment::betweenTheCheckAndTheFirstAction ? std::make_shared<Gate>() : nullptr;
        world.pipeline->hold = cell.moment == Moment::duringTheActions;
        world.sleep.requests[0]->open();
        ASSERT_TRUE(waitUntil([&] { return world.source->pending.size() == 2; })) << world.log().toStdString();
        const SpaceInventorySnapshot beforeTheChange = world.desktops.snapshot();
        if (cell.moment == Moment::duringTheCheck) {
            // The check read the desktops before the change and answers after it.
            change();
            world.source->release(1, SpaceInventoryCaptureResult::success(beforeTheChange));
        } else {
            world.source->release(1, SpaceInventoryCaptureResult::success(beforeTheChange));
            if (cell.moment == Moment::betweenTheCheckAndTheFirstAction) {
                ASSERT_TRUE(waitUntil([&] { return world.store->loads == 1 && world.store->holdLoads->hasWaiters(); }))
                    << world.log().toStdString();
            } else {
                ASSERT_TRUE(waitUntil([&] { return world.pipeline->calls.size() == 1; })) << world.log().toStdString();
            }
            change();
        }
    }
    ASSERT_TRUE(world.settle()) << world.log().toStdString();

    const QString shown = world.desktops.showing();
    QStringList ran;
    for (const auto& call : std::as_const(world.pipeline->calls)) {
        ran.append(call->target);
        EXPECT_EQ(call->target, call->showing) << "a run began while another desktop showed; log: " << world.log().toStdString();
    }
    QStringList expected{shown};
    if (cell.anotherShows && cell.moment == Moment::duringTheActions) {
        expected.prepend(QStringLiteral("B"));
    }
    EXPECT_EQ(ran, expected) << world.log().toStdString();
    EXPECT_FALSE(world.logger->contains(QStringLiteral("Space monitor skipped: no Desktop change detected")))
        << "no switch of the user's was left unread; log: " << world.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(RuleScheduler, RunsAfterALayoutChange, ::testing::ValuesIn(everyCell()),
                         [](const ::testing::TestParamInfo<Cell>& info) { return cellName(info.param); });

// Random histories of switches and layout changes, with every capture, delay, load and action
// let go in a random order, against a plain record of which desktop showed when. Every so often
// everything settles. No run begins while another desktop shows, no period of one desktop showing
// has two runs, and once everything has settled the desktop that shows has run exactly once in
// the period it has been showing for. Between two settled moments a desktop that has shown does not
// come back: a change there and back that the monitor's captures never saw is no change to it.
TEST(RunsAfterLayoutChanges, RandomHistoriesEndWithTheShowingDesktopsRulesRunOnce)
{
    const quint32 firstSeed = qEnvironmentVariableIsSet("VARNULO_TEST_SEED")
        ? static_cast<quint32>(qEnvironmentVariableIntValue("VARNULO_TEST_SEED"))
        : 20240601u;
    const int histories = qEnvironmentVariableIsSet("VARNULO_TEST_SEED") ? 1 : 150;
    for (int history = 0; history < histories; ++history) {
        const quint32 seed = firstSeed + static_cast<quint32>(history);
        SCOPED_TRACE(testing::Message() << "seed " << seed << " (VARNULO_TEST_SEED=" << seed << " repeats it)");
        std::mt19937 random(seed);
        const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
        const auto pick = [&](qsizetype size) { return static_cast<int>(std::uniform_int_distribution<qsizetype>(0, size - 1)(random)); };
        SwitchWorld world({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
        int freshNames = 0;
        const auto freshName = [&] { return QStringLiteral("N%1").arg(++freshNames); };
        // The desktops that showed since the last settled moment, before the one that shows now.
        QSet<QString> shownSinceSettled;
        const auto change = [&](const Desktops& changed) {
            if (changed.showing() != world.desktops.showing()) {
                if (shownSinceSettled.contains(changed.showing())) {
                    return;
                }
                shownSinceSettled.insert(world.desktops.showing());
            }
            if (changed.names != world.desktops.names) {
                world.changeLayout([&](Desktops& desktops) { desktops = changed; });
            } else if (changed.current != world.desktops.current) {
                world.switchTo(changed.current);
            }
        };

        for (int segment = 0; segment < 4; ++segment) {
            world.pipeline->hold = true;
            for (int step = 0; step < 30; ++step) {
                const int kind = pick(14);
                if (kind == 0) {
                    Desktops changed = world.desktops;
                    changed.current = (changed.current + 1 + pick(changed.names.size() - 1)) % changed.names.size();
                    change(changed);
                } else if (kind == 1) {
                    // A layout change; the window manager keeps either the index or the desktop.
                    Desktops changed = world.desktops;
                    const QString showing = changed.showing();
                    switch (pick(4)) {
                    case 0:
                        changed.names[pick(changed.names.size())] = freshName();
                        break;
                    case 1:
                        changed.names.insert(pick(changed.names.size() + 1), freshName());
                        break;
                    case 2:
                        if (changed.names.size() > 2) {
                            changed.names.removeAt(pick(changed.names.size()));
                        }
                        break;
                    case 3: {
                        const int at = pick(changed.names.size() - 1);
                        changed.names.swapItemsAt(at, at + 1);
                        break;
                    }
                    }
                    changed.current = std::min<int>(changed.current, static_cast<int>(changed.names.size()) - 1);
                    if (chance(50) && changed.names.contains(showing)) {
                        changed.current = static_cast<int>(changed.names.indexOf(showing));
                    }
                    change(changed);
                } else if (kind <= 4) {
                    std::vector<std::size_t> unreleased;
                    for (std::size_t i = 0; i < world.source->pending.size(); ++i) {
                        if (!world.source->pending[i]->gate->isOpen()) {
                            unreleased.push_back(i);
                        }
                    }
                    if (!unreleased.empty()) {
                        world.source->release(unreleased[pick(static_cast<qsizetype>(unreleased.size()))],
                                              SpaceInventoryCaptureResult::success(world.desktops.snapshot()));
                    }
                } else if (kind <= 6) {
                    for (const auto& gate : world.sleep.requests) {
                        if (!gate->isOpen() && chance(70)) {
                            gate->open();
                        }
                    }
                } else if (kind == 7) {
                    for (const auto& call : std::as_const(world.pipeline->calls)) {
                        if (!call->gate->isOpen() && chance(50)) {
                            call->gate->open();
                        }
                    }
                } else if (kind == 8) {
                    if (const std::shared_ptr<Gate> loads = std::exchange(world.store->holdLoads, nullptr)) {
                        loads->open();
                    } else {
                        world.store->holdLoads = std::make_shared<Gate>();
                    }
                } else {
                    ASSERT_TRUE(varnulo::test::drainEvents());
                }
            }
            ASSERT_TRUE(world.settle()) << world.log().toStdString();
            shownSinceSettled.clear();

            const QString shown = world.desktops.showing();
            QMap<int, int> runsInPeriod;
            for (const auto& call : std::as_const(world.pipeline->calls)) {
                EXPECT_EQ(call->target, call->showing) << "a run began while another desktop showed; log: " << world.log().toStdString();
                ++runsInPeriod[call->period];
            }
            for (auto it = runsInPeriod.cbegin(); it != runsInPeriod.cend(); ++it) {
                EXPECT_LE(it.value(), 1) << "two runs while one desktop showed; log: " << world.log().toStdString();
            }
            // Before anything changed, nothing runs.
            EXPECT_EQ(runsInPeriod.value(world.period), world.period == 0 ? 0 : 1)
                << "after segment " << segment << ", " << shown.toStdString() << " shows; log: " << world.log().toStdString();
            if (HasFailure()) {
                return;
            }
        }
    }
}

} // namespace
