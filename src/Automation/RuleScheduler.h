#pragma once

#include "Automation/ActionFailureNotifying.h"
#include "Automation/ActionPipelineRunning.h"
#include "Automation/RuleScheduling.h"
#include "Configuration/ConfigurationStoring.h"
#include "Configuration/UserSettingsStoring.h"
#include "Diagnostics/DiagnosticsLogging.h"
#include "SpaceInventory/ActiveDesktopResolver.h"
#include "SpaceInventory/RuleRunContext.h"
#include "SpaceInventory/SpaceInventorySnapshotProviding.h"
#include "Support/CancellableSleep.h"
#include "Support/TaskHandle.h"

#include <QObject>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace varnulo {

// Turns every resolved desktop switch into at most one rule run of that desktop (after the
// user's post-switch delay and a fresh check of the Spaces), and every manual apply into an
// immediate run. Logs every decision and result; failed results go to the notifier.
class RuleScheduler final : public QObject, public RuleScheduling {
public:
    // Suspends for the duration; ends early with `cancelled` when the token is stopped.
    // Any other problem is thrown.
    using SleepFunction = std::function<QCoro::Task<SleepOutcome>(std::chrono::nanoseconds, std::stop_token)>;
    // How many desktop changes (switches, renames, desktops added or removed) have been noticed so
    // far; it only grows. A run acts only while nothing changed since the capture it relies on
    // began. None: changes are not followed, and only the captures say what shows.
    using ChangeCounter = std::function<quint64()>;
    // Takes a check's capture that found another desktop showing than its run's target, with the
    // count at which the capture began, at once: nothing changed since it began.
    using CheckHandover = std::function<void(SpaceInventorySnapshot, quint64)>;
    // What a run learns from the Space monitor, and tells it. Either may be none.
    struct MonitorLink {
        ChangeCounter desktopChangesSeen;
        // The monitor's captures may all have missed a desktop that a check read (the user went
        // there and back while they captured); told of it, the monitor has the desktop that
        // shows run.
        CheckHandover anotherDesktopShows;
    };

    RuleScheduler(std::shared_ptr<ConfigurationStoring> configurationStore,
                  std::shared_ptr<UserSettingsStoring> userSettingsStore,
                  std::shared_ptr<SpaceInventorySnapshotProviding> inventorySource,
                  std::shared_ptr<ActionPipelineRunning> actionPipeline,
                  std::shared_ptr<DiagnosticsLogging> diagnostics,
                  std::shared_ptr<ActionFailureNotifying> actionFailureNotifier,
                  MonitorLink monitor,
                  ActiveDesktopResolver resolver = {},
                  SleepFunction sleep = defaultSleep(),
                  QObject* parent = nullptr);
    ~RuleScheduler() override;

    void scheduleAutomaticRun(ActiveDesktopTarget target, SpaceInventorySnapshot snapshot,
                              quint64 changesSeenBeforeCapture) override;
    QCoro::Task<> applyManually(ActiveDesktopTarget target, SpaceInventorySnapshot snapshot,
                                std::stop_token token = {}) override;
    void setPaused(bool paused) override;
    void cancelCurrentRun(RuleRunCancellationReason reason) override;

    bool isPaused() const { return m_paused; }
    bool hasPendingRun() const { return m_runTask.has_value(); }
    std::optional<QUuid> currentRunID() const { return m_currentRunID; }
    // Runs started and not yet ended with their last entry: the current one, superseded or
    // cancelled ones still winding down, and manual ones.
    int runsInProgress() const { return *m_shared->runsInProgress; }

    // The event loop's cancellable sleep.
    static SleepFunction defaultSleep();

    // The run keys: the target keys, then "runID", "desktopConfigurationID", "desktopName",
    // "startedAt" (seconds since 1970) and "trigger", replacing target keys of the same name.
    static QMap<QString, QString> runDiagnosticsContext(const RuleRunContext& context, const QString& desktopName);

private:
    // The runs between their last cancellation check and their final entry, and the tasks waiting
    // for them to end: each is resumed on a later turn whenever a run leaves. Main thread only.
    struct ApplyingRuns {
        struct Waiter {
            std::coroutine_handle<> handle;
        };
        QList<QUuid> runIDs;
        std::vector<std::shared_ptr<Waiter>> waiting;
    };
    class ApplyingRun;
    class RunEndAwaiter;

    // What a run needs; shared with running tasks so that they never reach into the scheduler.
    struct Collaborators {
        std::shared_ptr<ConfigurationStoring> configurationStore;
        std::shared_ptr<UserSettingsStoring> userSettingsStore;
        std::shared_ptr<SpaceInventorySnapshotProviding> inventorySource;
        std::shared_ptr<ActionPipelineRunning> actionPipeline;
        std::shared_ptr<DiagnosticsLogging> diagnostics;
        std::shared_ptr<ActionFailureNotifying> actionFailureNotifier;
        ActiveDesktopResolver resolver;
        CheckHandover anotherDesktopShows;
        SleepFunction sleep;
        ChangeCounter desktopChangesSeen;
        std::shared_ptr<ApplyingRuns> applyingRuns = std::make_shared<ApplyingRuns>();
        // Runs from their start to their last entry.
        std::shared_ptr<int> runsInProgress = std::make_shared<int>(0);
        // The IDs of runs whose actions ended with a process the runner gave up on; it only grows
        // (one ID per such run, which is rare).
        std::shared_ptr<QSet<QUuid>> runsThatGaveUp = std::make_shared<QSet<QUuid>>();
    };
    using Shared = std::shared_ptr<const Collaborators>;

    // The snapshot a run decides on, and how many desktop changes had been noticed when its
    // capture began; `checked` when the run's own check captured it (not the switch's snapshot).
    struct Basis {
        SpaceInventorySnapshot snapshot;
        quint64 changesSeen = 0;
        bool checked = false;
    };

    // How a run attempt ended: for good (it acted, or said why not), or because a desktop change
    // came after the capture it relied on and before its first action.
    enum class RunEnd { ended, desktopsChanged };

    static QCoro::Task<> scheduledRun(QPointer<RuleScheduler> scheduler, Shared shared, QUuid runID,
                                      ActiveDesktopTarget target, Basis switchBasis, std::stop_token token);
    // Checks the desktops and runs the target when it shows; a desktop change before the first
    // action has them read again, as often as changes come, until the run acts or ends. Once it
    // has acted it never runs again.
    static QCoro::Task<> runOnceTheDesktopsSettle(Shared shared, QUuid runID, ActiveDesktopTarget target,
                                                  Basis switchBasis, QMap<QString, QString> keys, std::stop_token token);
    // False (and said) when the run was cancelled; otherwise says that the desktops are read again.
    static QCoro::Task<bool> goOnCheckingAgain(Shared shared, QMap<QString, QString> keys, std::stop_token token);
    // Runs the target when the basis shows it current, as long as no desktop change follows. A
    // check that shows another desktop is handed to the monitor before anything waits.
    static QCoro::Task<RunEnd> runIfStillCurrent(Shared shared, QUuid runID, ActiveDesktopTarget target, Basis basis,
                                                 QMap<QString, QString> keys, std::stop_token token);
    // `stillCurrent`, when given, is asked right before the actions start: false ends the attempt
    // with `desktopsChanged`, before anything is applied or logged.
    static QCoro::Task<RunEnd> performRuleRun(Shared shared, QUuid runID, ActiveDesktopTarget target,
                                              ActiveDesktopReason trigger, std::stop_token token,
                                              std::function<bool()> stillCurrent = {});
    // Until every earlier run has ended its actions: each ends once its processes are gone or its
    // runner gave up on them (said in the log), never by a clock of this run's own; the ending run
    // wakes the waiting ones. The log names the runs waited for.
    static QCoro::Task<> waitForEarlierRuns(Shared shared, QMap<QString, QString> keys, std::stop_token token);
    // Captures until a capture sees no desktop change during it. None when the run was cancelled
    // meanwhile, or a capture failed after a desktop change: the switch's snapshot no longer tells
    // what shows.
    static QCoro::Task<std::optional<Basis>> verifyTargetInventory(Shared shared, Basis switchBasis,
                                                                   QMap<QString, QString> keys, std::stop_token token);
    static quint64 changesSeen(const Shared& shared);
    void endScheduledRun(const QUuid& runID);

    Shared m_shared;
    std::optional<TaskHandle> m_runTask;
    std::optional<QUuid> m_currentRunID;
    bool m_paused = false;
};

} // namespace varnulo
