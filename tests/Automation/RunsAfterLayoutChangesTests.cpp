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

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <tuple>

using namespace varnulo;
using namespace Qt::StringLiterals;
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
        periods.append(Period{desktops.showing(), true, true});
        pipeline->observe = [this] { return std::make_pair(desktops.showing(), period); };
        monitor = std::make_shared<SpaceMonitor>(source, logger, ActiveDesktopResolver{}, activeSpace, screens, layout);
        const std::weak_ptr<SpaceMonitor> weakMonitor = monitor;
        RuleScheduler::MonitorLink link{
            .desktopChangesSeen = [weakMonitor] {
                const auto current = weakMonitor.lock();
                return current ? current->desktopChangesSeen() : 0;
            },
            .anotherDesktopShows = [weakMonitor](SpaceInventorySnapshot snapshot, quint64 changesSeen) {
                if (const auto current = weakMonitor.lock()) {
                    current->takeCheckCapture(std::move(snapshot), changesSeen);
                }
            },
        };
        scheduler = std::make_shared<RuleScheduler>(store, settings, source, pipeline, logger, nullptr, std::move(link),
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

    // A capture reads the desktops as it answers. Captures are taken in the order they began: what
    // one reads after a capture that began later has answered is old news.
    void release(std::size_t index)
    {
        periods[period].read = true;
        const bool overtaken = std::any_of(source->pending.cbegin() + static_cast<std::ptrdiff_t>(index) + 1,
                                           source->pending.cend(), [](const auto& later) { return later->gate->isOpen(); });
        periods[period].readInOrder = periods[period].readInOrder || !overtaken;
        source->release(index, SpaceInventoryCaptureResult::success(desktops.snapshot()));
    }

    bool releaseEverything()
    {
        bool released = false;
        for (std::size_t i = 0; i < source->pending.size(); ++i) {
            if (!source->pending[i]->gate->isOpen()) {
                release(i);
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

    // Which desktop showed when ("*" where a capture read it in order, "'" where only old news read
    // it) and what ran in which period.
    QString record() const
    {
        QStringList shown;
        for (int at = 0; at < periods.size(); ++at) {
            const QString mark = periods[at].readInOrder ? u"*"_s : periods[at].read ? u"'"_s : QString();
            shown.append(QStringLiteral("%1:%2%3").arg(at).arg(periods[at].desktop, mark));
        }
        QStringList ran;
        for (const auto& call : std::as_const(pipeline->calls)) {
            ran.append(QStringLiteral("%1@%2").arg(call->target).arg(call->period));
        }
        return QStringLiteral("shown ") + shown.join(u' ') + QStringLiteral("; ran ") + ran.join(u' ');
    }

    // A time during which one desktop showed without interruption, and whether a capture read the
    // desktops then (in order, or only as old news). The first one is the monitor's baseline.
    struct Period {
        QString desktop;
        bool read = false;
        bool readInOrder = false;
    };

    Desktops desktops;
    // The number of the period that lasts now.
    int period = 0;
    QList<Period> periods;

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
            periods.append(Period{desktops.showing(), false, false});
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

// The plain model, over a record of which desktop showed when and which of those times a capture
// read. A time that no capture read (the user went there and back before anything looked) changed
// nothing, and what a capture read as old news may be acted on but need not be. Each run as it
// begins: it runs the desktop that shows, and no desktop runs twice (the first one counting as run
// at the start) unless a capture read another desktop in between. Fed after every step, so that a
// failure names the step.
class RunModel {
public:
    void expectNewRunsKeepIt(const SwitchWorld& world)
    {
        if (!m_lastRun) {
            m_lastRun = QMap<QString, int>{{world.periods[0].desktop, 0}};
        }
        for (; m_checked < world.pipeline->calls.size(); ++m_checked) {
            const auto& call = world.pipeline->calls[m_checked];
            EXPECT_EQ(call->target, call->showing) << "a run began while another desktop showed; " << world.record().toStdString()
                                                   << "; log: " << world.log().toStdString();
            if (m_lastRun->contains(call->target)) {
                EXPECT_TRUE(readOther(world, m_lastRun->value(call->target), call->period, call->target))
                    << "two runs of " << call->target.toStdString() << " for one switch; " << world.record().toStdString()
                    << "; log: " << world.log().toStdString();
            }
            m_lastRun->insert(call->target, call->period);
        }
    }

    // Once everything has settled: besides the above, the desktop that shows has run since the last
    // time another desktop was read in order.
    void expectTheShowingDesktopRanOnceForItsLastSeenSwitch(const SwitchWorld& world)
    {
        expectNewRunsKeepIt(world);
        const QString shown = world.desktops.showing();
        int lastOtherInOrder = -1;
        for (int at = 0; at < world.periods.size(); ++at) {
            if (world.periods[at].readInOrder && world.periods[at].desktop != shown) {
                lastOtherInOrder = at;
            }
        }
        const bool ranSince = std::any_of(world.pipeline->calls.cbegin(), world.pipeline->calls.cend(), [&](const auto& call) {
            return call->target == shown && call->period > lastOtherInOrder;
        });
        if (lastOtherInOrder >= 0) {
            EXPECT_TRUE(ranSince) << shown.toStdString() << " shows and did not run; " << world.record().toStdString()
                                  << "; log: " << world.log().toStdString();
        }
    }

private:
    static bool readOther(const SwitchWorld& world, int after, int before, const QString& desktop)
    {
        for (int at = after + 1; at < before; ++at) {
            if (world.periods[at].read && world.periods[at].desktop != desktop) {
                return true;
            }
        }
        return false;
    }

    std::optional<QMap<QString, int>> m_lastRun;
    qsizetype m_checked = 0;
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

// A user who leaves a desktop whose run waits for its check, and maybe comes back quickly. The
// steps: leaving B, coming back to it, the monitor's capture of each of the two (each reads the
// desktops as it answers), and the run's check beginning and answering. B is left for C by a
// switch, or for A by a desktop added in front while the window manager keeps the index.
enum class TripStep { away, back, awayCapture, backCapture, checkBegins, checkAnswers };
enum class AwayBy { switching, layout };

struct Trip {
    AwayBy awayBy = AwayBy::switching;
    std::vector<TripStep> steps;
};

std::string tripName(const Trip& trip)
{
    const char* names[] = {"Away", "Back", "AwayCapture", "BackCapture", "CheckBegins", "CheckAnswers"};
    std::string name = trip.awayBy == AwayBy::layout ? "Layout" : "";
    for (const TripStep step : trip.steps) {
        name += names[static_cast<int>(step)];
    }
    return name;
}

void PrintTo(const Trip& trip, std::ostream* out)
{
    *out << tripName(trip);
}

// Every order of the steps in which a capture answers after it began.
std::vector<Trip> everyTrip()
{
    const auto after = [](TripStep step) -> std::optional<TripStep> {
        switch (step) {
        case TripStep::back:
        case TripStep::awayCapture:
            return TripStep::away;
        case TripStep::backCapture:
            return TripStep::back;
        case TripStep::checkAnswers:
            return TripStep::checkBegins;
        default:
            return std::nullopt;
        }
    };
    std::vector<Trip> trips;
    AwayBy awayBy = AwayBy::switching;
    const std::function<void(std::vector<TripStep>, std::vector<TripStep>)> order = [&](std::vector<TripStep> done,
                                                                                        std::vector<TripStep> left) {
        if (left.empty()) {
            trips.push_back({awayBy, done});
            return;
        }
        for (std::size_t i = 0; i < left.size(); ++i) {
            const auto before = after(left[i]);
            if (before && std::find(done.cbegin(), done.cend(), *before) == done.cend()) {
                continue;
            }
            auto nextDone = done;
            nextDone.push_back(left[i]);
            auto nextLeft = left;
            nextLeft.erase(nextLeft.begin() + static_cast<std::ptrdiff_t>(i));
            order(nextDone, nextLeft);
        }
    };
    for (const AwayBy by : {AwayBy::switching, AwayBy::layout}) {
        awayBy = by;
        order({}, {TripStep::away, TripStep::awayCapture, TripStep::checkBegins, TripStep::checkAnswers});
        order({}, {TripStep::away, TripStep::back, TripStep::awayCapture, TripStep::backCapture, TripStep::checkBegins,
                   TripStep::checkAnswers});
    }
    return trips;
}

class QuickTrip : public ::testing::TestWithParam<Trip> {};

// Whatever the order, once everything settles the desktop that shows has run once for its last
// switch that a capture read, and none began while another desktop showed. Coming back before
// the monitor's captures read, while the check read the other desktop, still runs B: the check
// tells the monitor. A plain switch away is no "no change" for the monitor, however its capture
// and the check meet.
TEST_P(QuickTrip, TheDesktopThatShowsRunsOnceForItsLastSeenSwitch)
{
    const Trip trip = GetParam();
    SwitchWorld world({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    world.switchTo(1);
    world.release(0);
    ASSERT_TRUE(waitUntil([&] { return world.sleep.requests.size() == 1; })) << world.log().toStdString();

    std::optional<std::size_t> awayCapture;
    std::optional<std::size_t> backCapture;
    std::optional<std::size_t> check;
    const bool comesBack = std::find(trip.steps.cbegin(), trip.steps.cend(), TripStep::back) != trip.steps.cend();
    for (const TripStep step : trip.steps) {
        const std::size_t captures = world.source->pending.size();
        switch (step) {
        case TripStep::away:
            if (trip.awayBy == AwayBy::layout) {
                world.changeLayout([](Desktops& desktops) { desktops.names.prepend(QStringLiteral("N")); });
            } else {
                world.switchTo(2);
            }
            awayCapture = captures;
            break;
        case TripStep::back:
            world.switchTo(static_cast<int>(world.desktops.names.indexOf(QStringLiteral("B"))));
            backCapture = captures;
            break;
        case TripStep::awayCapture:
            world.release(*awayCapture);
            break;
        case TripStep::backCapture:
            world.release(*backCapture);
            break;
        case TripStep::checkBegins:
            // A run already superseded checks nothing.
            world.sleep.requests[0]->open();
            ASSERT_TRUE(varnulo::test::drainEvents());
            if (world.source->pending.size() > captures) {
                check = captures;
            }
            break;
        case TripStep::checkAnswers:
            if (check) {
                world.release(*check);
            }
            break;
        }
        ASSERT_TRUE(varnulo::test::drainEvents());
    }
    ASSERT_TRUE(world.settle()) << world.log().toStdString();

    const QString away = trip.awayBy == AwayBy::layout ? QStringLiteral("A") : QStringLiteral("C");
    EXPECT_EQ(world.desktops.showing(), comesBack ? QStringLiteral("B") : away);
    RunModel().expectTheShowingDesktopRanOnceForItsLastSeenSwitch(world);
    if (!comesBack) {
        EXPECT_FALSE(world.logger->contains(QStringLiteral("Space monitor skipped: no Desktop change detected")))
            << world.log().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(RuleScheduler, QuickTrip, ::testing::ValuesIn(everyTrip()),
                         [](const ::testing::TestParamInfo<Trip>& info) { return tripName(info.param); });

// Random histories of switches and layout changes, desktops coming back included, with every
// capture, delay, load and action let go in a random order, against a plain record of which
// desktop showed when and which showing a capture read. Every so often everything settles, and
// then the showing desktop has run once for its last switch that anything read.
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
        // One capture, picked at random among those that have not answered, answers.
        const auto releaseOne = [&] {
            std::vector<std::size_t> unreleased;
            for (std::size_t i = 0; i < world.source->pending.size(); ++i) {
                if (!world.source->pending[i]->gate->isOpen()) {
                    unreleased.push_back(i);
                }
            }
            if (!unreleased.empty()) {
                world.release(unreleased[pick(static_cast<qsizetype>(unreleased.size()))]);
            }
        };
        // Delays end, each with some chance.
        const auto openSleeps = [&] {
            for (const auto& gate : world.sleep.requests) {
                if (!gate->isOpen() && chance(70)) {
                    gate->open();
                }
            }
        };
        const auto change = [&](const Desktops& changed) {
            if (changed.names != world.desktops.names) {
                world.changeLayout([&](Desktops& desktops) { desktops = changed; });
            } else if (changed.current != world.desktops.current) {
                world.switchTo(changed.current);
            }
        };

        RunModel model;
        for (int segment = 0; segment < 4; ++segment) {
            world.pipeline->hold = true;
            for (int step = 0; step < 30; ++step) {
                model.expectNewRunsKeepIt(world);
                if (HasFailure()) {
                    ADD_FAILURE() << "before step " << step << " of segment " << segment;
                    return;
                }
                const int kind = pick(14);
                if (kind == 0) {
                    // Another desktop, and now and then straight back: what one capture reads on the
                    // way may be all that sees the trip.
                    Desktops changed = world.desktops;
                    const int from = changed.current;
                    changed.current = (from + 1 + pick(changed.names.size() - 1)) % changed.names.size();
                    change(changed);
                    if (chance(40)) {
                        for (int inner = pick(4); inner > 0; --inner) {
                            if (chance(50)) {
                                releaseOne();
                            } else {
                                openSleeps();
                            }
                            ASSERT_TRUE(varnulo::test::drainEvents());
                        }
                        changed.current = from;
                        change(changed);
                    }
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
                    releaseOne();
                } else if (kind <= 6) {
                    openSleeps();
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
            SCOPED_TRACE(testing::Message() << "after segment " << segment);
            model.expectTheShowingDesktopRanOnceForItsLastSeenSwitch(world);
            if (HasFailure()) {
                return;
            }
        }
    }
}

} // namespace
