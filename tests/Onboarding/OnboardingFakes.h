#pragma once

#include "App/PermissionRequesting.h"
#include "App/PermissionStatusProviding.h"
#include "Automation/ActionPipelineRunning.h"
#include "Automation/BuiltInBehaviours.h"
#include "Automation/SystemSettingsChangeLocking.h"
#include "Fakes/Gate.h"
#include "Onboarding/OnboardingSpaceDemoControlling.h"
#include "Onboarding/OnboardingSpaceDemoSystemStateManaging.h"
#include "SpaceInventory/SpaceInventoryTestSupport.h"
#include "SpaceInventory/SpaceMonitoring.h"
#include "Support/CancellableSleep.h"

#include <QStringList>

#include <deque>
#include <ostream>
#include <set>

namespace varnulo {

// A failing comparison names each setting and its value.
inline void PrintTo(const OnboardingSpaceDemoSystemState& state, std::ostream* out)
{
    QStringList values;
    for (const BuiltInActionType type : OnboardingSpaceDemoSystemState::behaviours()) {
        if (const std::optional<bool> value = state.value(type)) {
            values.append(rawValue(type) + (*value ? QStringLiteral(": true") : QStringLiteral(": false")));
        }
    }
    *out << '{' << values.join(QStringLiteral(", ")).toStdString() << '}';
}

// Each behaviour's choice, in run order.
inline void PrintTo(const BuiltInActionConfiguration& actions, std::ostream* out)
{
    QStringList choices;
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::all()) {
        choices.append(rawValue(behaviour.type) + QStringLiteral(": ") + rawValue(actions.*behaviour.selection));
    }
    *out << '{' << choices.join(QStringLiteral(", ")).toStdString() << '}';
}

} // namespace varnulo

namespace varnulo::test {

inline PermissionSummary permissions(PermissionStatusState accessibility, PermissionStatusState automation)
{
    PermissionSummary summary;
    summary.accessibility.state = accessibility;
    summary.automationSystemEvents.state = automation;
    return summary;
}

inline PermissionSummary grantedPermissions()
{
    return permissions(PermissionStatusState::granted, PermissionStatusState::granted);
}

inline ActionResult resultWithStatus(ActionStatus status, QString name = QStringLiteral("Dock visibility"),
                                     std::optional<QString> message = std::nullopt)
{
    ActionResult result;
    result.actionName = std::move(name);
    result.status = status;
    result.userMessage = std::move(message);
    return result;
}

// `value` for every setting the demo captures.
inline OnboardingSpaceDemoSystemState everySetting(bool value)
{
    OnboardingSpaceDemoSystemState state;
    for (const BuiltInActionType type : OnboardingSpaceDemoSystemState::behaviours()) {
        state.setValue(type, value);
    }
    return state;
}

// The result of one built-in action of a restore.
inline ActionResult builtInResult(BuiltInActionType type, ActionStatus status)
{
    ActionResult result = resultWithStatus(status, BuiltInBehaviours::of(type).actionName);
    result.actionID = rawValue(type);
    return result;
}

// A Space monitor that the test feeds by hand.
class FakeSpaceMonitor final : public SpaceMonitoring {
public:
    AsyncQueue<SpaceMonitorEvent>& events() override { return queue; }
    void start() override
    {
        ++startCount;
        started = true;
    }
    void stop() override
    {
        ++stopCount;
        started = false;
    }
    QCoro::Task<> requestManualApply() override { co_return; }

    // Desktop changes so far, one per switch.
    quint64 changesSeen = 0;

    // A switch to desktop `current` of a single display with `count` desktops, captured now.
    void switchTo(int count, int current, QDateTime capturedAt = QDateTime::currentDateTimeUtc())
    {
        SpaceInventorySnapshot snapshot = singleDisplaySnapshot(count, current);
        snapshot.capturedAt = capturedAt;
        ActiveDesktopTarget target;
        target.spaceUUID = SpaceUUID{QStringLiteral("S%1").arg(current)};
        target.displayUUID = DisplayUUID{QStringLiteral("D")};
        target.globalRegularDesktopOrder = current;
        target.displayOrder = current;
        queue.push(SpaceMonitorEvent::activeDesktopChanged(target, snapshot, ++changesSeen));
    }

    AsyncQueue<SpaceMonitorEvent> queue;
    int startCount = 0;
    int stopCount = 0;
    bool started = false;
};

// Records every run in a shared timeline. A run either finishes at once or, with `holdRuns`,
// waits for cancellation and then needs `lingerAfterCancel` to let go, like a process group
// that takes a moment to die.
class TimelinePipeline final : public ActionPipelineRunning {
public:
    explicit TimelinePipeline(std::shared_ptr<QStringList> timeline) : m_timeline(std::move(timeline)) {}

    QCoro::Task<QList<ActionResult>> runActions(DesktopConfiguration desktop, RuleRunContext context,
                                               std::stop_token token) override
    {
        std::shared_ptr<QStringList> timeline = m_timeline;
        const QString name = desktop.name;
        profiles.append(desktop);
        contexts.append(context);
        timeline->append(QStringLiteral("apply:") + name);
        ++inFlight;
        if (holdRuns) {
            co_await sleepFor(std::chrono::minutes(5), token);
            if (token.stop_requested()) {
                co_await sleepFor(lingerAfterCancel, std::stop_token());
                timeline->append(QStringLiteral("cancelled:") + name);
                --inFlight;
                co_return QList<ActionResult>{resultWithStatus(ActionStatus::cancelled)};
            }
        }
        timeline->append(QStringLiteral("applied:") + name);
        --inFlight;
        co_return QList<ActionResult>{resultWithStatus(ActionStatus::success)};
    }

    bool holdRuns = false;
    std::chrono::milliseconds lingerAfterCancel{0};
    int inFlight = 0;
    QList<DesktopConfiguration> profiles;
    QList<RuleRunContext> contexts;

private:
    std::shared_ptr<QStringList> m_timeline;
};

// Captures a scripted state (optionally behind a gate) and records restores in the timeline.
class FakeStateManager final : public OnboardingSpaceDemoSystemStateManaging {
public:
    explicit FakeStateManager(std::shared_ptr<QStringList> timeline) : m_timeline(std::move(timeline)) {}

    QCoro::Task<std::optional<OnboardingSpaceDemoSystemState>> captureCurrentState() override
    {
        ++captureCount;
        std::optional<OnboardingSpaceDemoSystemState> state = capturedState;
        if (!queuedStates.empty()) {
            state = queuedStates.front();
            queuedStates.pop_front();
        }
        std::shared_ptr<Gate> gate = captureGate;
        if (gate) {
            co_await gate->wait();
        }
        m_timeline->append(QStringLiteral("capture"));
        co_return state;
    }

    QCoro::Task<QList<ActionResult>> restore(OnboardingSpaceDemoSystemState state) override
    {
        restoredStates.append(state);
        m_timeline->append(QStringLiteral("restore"));
        std::shared_ptr<Gate> gate = restoreGate;
        if (gate) {
            co_await gate->wait();
        }
        co_return restoreResults.value_or(succeeded(state));
    }

    QList<ActionResult> restoreWithoutEventLoop(const OnboardingSpaceDemoSystemState& state) override
    {
        restoredStates.append(state);
        m_timeline->append(QStringLiteral("restore without event loop"));
        return restoreResults.value_or(succeeded(state));
    }

    // Every setting of `state` put back.
    static QList<ActionResult> succeeded(const OnboardingSpaceDemoSystemState& state)
    {
        QList<ActionResult> results;
        for (const BuiltInActionType type : OnboardingSpaceDemoSystemState::behaviours()) {
            if (state.value(type)) {
                results.append(builtInResult(type, ActionStatus::success));
            }
        }
        return results;
    }

    std::optional<OnboardingSpaceDemoSystemState> capturedState =
        OnboardingSpaceDemoSystemState{{BuiltInActionType::dockVisibility, true},
                                       {BuiltInActionType::menuBarVisibility, false},
                                       {BuiltInActionType::darkMode, true},
                                       {BuiltInActionType::stageManager, false}};
    // Taken in call order before `capturedState`.
    std::deque<OnboardingSpaceDemoSystemState> queuedStates;
    std::shared_ptr<Gate> captureGate;
    std::shared_ptr<Gate> restoreGate;
    // None: every setting of the state is put back.
    std::optional<QList<ActionResult>> restoreResults;
    QList<OnboardingSpaceDemoSystemState> restoredStates;
    int captureCount = 0;

private:
    std::shared_ptr<QStringList> m_timeline;
};

// The demo's settings as a simulated system holds them. A set of a behaviour in `failingSets`
// fails and changes nothing, as a System Events run that is refused would.
class FakeSystemSettings {
public:
    OnboardingSpaceDemoSystemState values = everySetting(false);
    std::set<BuiltInActionType> failingSets;
    // Slow sets under way (their processes still alive), and every read or write made beside one.
    int setsInFlight = 0;
    QStringList besideASet;

    // The values, as a read-back sees them.
    OnboardingSpaceDemoSystemState read()
    {
        if (setsInFlight > 0) {
            besideASet.append(QStringLiteral("a read"));
        }
        return values;
    }

    // The result a built-in action gives for setting `type` to `value`.
    ActionResult set(BuiltInActionType type, bool value)
    {
        if (setsInFlight > 0) {
            besideASet.append(QStringLiteral("a set of ") + rawValue(type));
        }
        const BuiltInBehaviour& behaviour = BuiltInBehaviours::of(type);
        const bool fails = failingSets.count(type) > 0;
        ActionResult result = resultWithStatus(fails ? ActionStatus::failed : ActionStatus::success, behaviour.actionName,
                                               fails ? behaviour.actionName + QStringLiteral(" failed while running AppleScript.")
                                                     : (value ? behaviour.messageWhenTrue : behaviour.messageWhenFalse));
        result.actionID = rawValue(type);
        if (!fails) {
            values.setValue(type, value);
        }
        return result;
    }

    // Every value of `state` set, in run order.
    QList<ActionResult> setAll(const OnboardingSpaceDemoSystemState& state)
    {
        QList<ActionResult> results;
        for (const BuiltInActionType type : OnboardingSpaceDemoSystemState::behaviours()) {
            if (const std::optional<bool> value = state.value(type)) {
                results.append(set(type, *value));
            }
        }
        return results;
    }
};

// Applies a profile's built-in behaviours to the simulated system, as the standard pipeline would.
class FakeSystemPipeline final : public ActionPipelineRunning {
public:
    explicit FakeSystemPipeline(std::shared_ptr<FakeSystemSettings> system) : m_system(std::move(system)) {}

    QCoro::Task<QList<ActionResult>> runActions(DesktopConfiguration desktop, RuleRunContext, std::stop_token) override
    {
        QList<ActionResult> results;
        for (const BuiltInActionType type : OnboardingSpaceDemoSystemState::behaviours()) {
            const BuiltInBehaviour& behaviour = BuiltInBehaviours::of(type);
            if (const std::optional<bool> value = behaviour.systemValue(desktop.builtInActions.*behaviour.selection)) {
                results.append(m_system->set(type, *value));
            }
        }
        ++finishedRuns;
        co_return results;
    }

    int finishedRuns = 0;

private:
    std::shared_ptr<FakeSystemSettings> m_system;
};

// Reads and puts back the simulated system's settings.
class FakeSystemStateManager final : public OnboardingSpaceDemoSystemStateManaging {
public:
    explicit FakeSystemStateManager(std::shared_ptr<FakeSystemSettings> system) : m_system(std::move(system)) {}

    QCoro::Task<std::optional<OnboardingSpaceDemoSystemState>> captureCurrentState() override
    {
        std::optional<OnboardingSpaceDemoSystemState> state = m_system->read();
        co_return state;
    }
    QCoro::Task<QList<ActionResult>> restore(OnboardingSpaceDemoSystemState state) override
    {
        const QList<ActionResult> results = m_system->setAll(state);
        co_return results;
    }
    QList<ActionResult> restoreWithoutEventLoop(const OnboardingSpaceDemoSystemState& state) override
    {
        return m_system->setAll(state);
    }

private:
    std::shared_ptr<FakeSystemSettings> m_system;
};

class FakePermissionProvider final : public PermissionStatusProviding {
public:
    QCoro::Task<PermissionSummary> currentSummary() override
    {
        ++calls;
        PermissionSummary answer = current;
        if (!summaries.empty()) {
            answer = summaries.front();
            summaries.pop_front();
        }
        std::shared_ptr<Gate> held = gate;
        if (held) {
            co_await held->wait();
        }
        co_return answer;
    }

    PermissionSummary current = grantedPermissions();
    // Answers in order, before falling back to `current`.
    std::deque<PermissionSummary> summaries;
    std::shared_ptr<Gate> gate;
    int calls = 0;
};

class FakePermissionRequester final : public PermissionRequesting {
public:
    QCoro::Task<> requestAccessibility() override
    {
        ++accessibilityRequests;
        std::shared_ptr<Gate> held = gate;
        if (held) {
            co_await held->wait();
        }
        if (onRequest) {
            onRequest();
        }
    }
    QCoro::Task<> requestAutomation() override
    {
        ++automationRequests;
        std::shared_ptr<Gate> held = gate;
        if (held) {
            co_await held->wait();
        }
        if (onRequest) {
            onRequest();
        }
    }

    int accessibilityRequests = 0;
    int automationRequests = 0;
    std::shared_ptr<Gate> gate;
    std::function<void()> onRequest;
};

// One changer at a time among the programs sharing `state`: each program has a lock of its own
// over it, as each has its own descriptor of the real lock file; a program's hold goes with its
// last token (its end, however it comes).
struct FakeChangeLockState {
    std::weak_ptr<const void> hold;
    QString holder;
};

class FakeChangeLock final : public SystemSettingsChangeLocking {
public:
    FakeChangeLock(std::shared_ptr<FakeChangeLockState> state, QString name) : m_state(std::move(state)), m_name(std::move(name)) {}

    Attempt tryHold() override
    {
        if (std::shared_ptr<const void> mine = m_mine.lock()) {
            return {mine, {}};
        }
        if (!m_state->hold.expired()) {
            return {nullptr, m_state->holder + QStringLiteral(" is changing the system settings right now")};
        }
        auto hold = std::make_shared<const int>(0);
        m_state->hold = hold;
        m_state->holder = m_name;
        m_mine = hold;
        return {hold, {}};
    }
    bool isHeld() const { return !m_mine.expired(); }

private:
    std::shared_ptr<FakeChangeLockState> m_state;
    QString m_name;
    std::weak_ptr<const void> m_mine;
};

// Answers starts and stops as scripted and counts them.
class FakeDemoController final : public OnboardingSpaceDemoControlling {
public:
    QCoro::Task<std::optional<QString>> start(PermissionSummary summary) override
    {
        startSummaries.append(summary);
        std::shared_ptr<Gate> gate = startGate;
        if (gate) {
            co_await gate->wait();
        }
        co_return startAnswer;
    }
    QCoro::Task<> stop() override
    {
        ++stopCount;
        co_return;
    }
    std::optional<QString> takeRestoreFailureMessage() override { return std::exchange(restoreFailure, std::nullopt); }

    std::optional<QString> startAnswer;
    std::shared_ptr<Gate> startGate;
    std::optional<QString> restoreFailure;
    QList<PermissionSummary> startSummaries;
    int stopCount = 0;
};

} // namespace varnulo::test
