#pragma once

#include "App/PermissionRequesting.h"
#include "App/PermissionStatusProviding.h"
#include "Automation/ActionPipelineRunning.h"
#include "Fakes/Gate.h"
#include "Onboarding/OnboardingSpaceDemoControlling.h"
#include "Onboarding/OnboardingSpaceDemoSystemStateManaging.h"
#include "SpaceInventory/SpaceInventoryTestSupport.h"
#include "SpaceInventory/SpaceMonitoring.h"
#include "Support/CancellableSleep.h"

#include <QStringList>

#include <deque>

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
        queue.push(SpaceMonitorEvent::activeDesktopChanged(target, snapshot));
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
        co_return restoreResults;
    }

    std::optional<OnboardingSpaceDemoSystemState> capturedState =
        OnboardingSpaceDemoSystemState{true, false, true, false};
    // Taken in call order before `capturedState`.
    std::deque<OnboardingSpaceDemoSystemState> queuedStates;
    std::shared_ptr<Gate> captureGate;
    std::shared_ptr<Gate> restoreGate;
    QList<ActionResult> restoreResults{resultWithStatus(ActionStatus::success)};
    QList<OnboardingSpaceDemoSystemState> restoredStates;
    int captureCount = 0;

private:
    std::shared_ptr<QStringList> m_timeline;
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
