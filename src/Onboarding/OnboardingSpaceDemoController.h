#pragma once

#include "Automation/ActionPipelineRunning.h"
#include "Automation/SystemSettingsChangeLocking.h"
#include "Diagnostics/DiagnosticsLogging.h"
#include "Onboarding/OnboardingSpaceDemoControlling.h"
#include "Onboarding/OnboardingSpaceDemoStateFile.h"
#include "Onboarding/OnboardingSpaceDemoSystemStateManaging.h"
#include "SpaceInventory/SpaceInventorySnapshotProviding.h"
#include "SpaceInventory/SpaceMonitoring.h"
#include "Support/TaskHandle.h"

#include <QHash>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace varnulo {

// Applies a demo profile to each of the first three regular desktops as it becomes active,
// and puts the captured system settings back when stopped. Build it with std::make_shared:
// its tasks hold it weakly. Main thread only.
class OnboardingSpaceDemoController final : public OnboardingSpaceDemoControlling,
                                            public std::enable_shared_from_this<OnboardingSpaceDemoController> {
public:
    // How long a cancelled apply may take to let go of its processes before the restore or the
    // next apply goes ahead anyway; above the process runner's SIGTERM-to-give-up time.
    static constexpr std::chrono::milliseconds cancelledApplyBound{4000};
    // How often a restore looks again whether other changes have ended.
    static constexpr std::chrono::milliseconds otherChangesPollInterval{50};

    // Who else changes the settings the demo changes.
    struct Exclusion {
        // One changer across programs: the demo holds it from before its capture (whose values it
        // takes for the user's own) as long as it runs or owes anything. None: nobody else.
        std::shared_ptr<SystemSettingsChangeLocking> lock;
        // Whether a change of this application outside the demo (a rule run) is still going: a
        // restore waits for it, so that none of its writes lands after the restore read back.
        std::function<bool()> otherChangesRunning;
        // Whether a change of the demo's own that was asked to end (a cancelled set whose process
        // group has not gone yet) is still going: a restore waits for it too, and says which it
        // waited for in vain.
        std::function<bool()> ownChangesRunning;
    };

    OnboardingSpaceDemoController(std::shared_ptr<SpaceInventorySnapshotProviding> inventorySource,
                                  std::shared_ptr<SpaceMonitoring> monitor,
                                  std::shared_ptr<ActionPipelineRunning> actionPipeline,
                                  std::shared_ptr<OnboardingSpaceDemoSystemStateManaging> systemStateManager,
                                  std::shared_ptr<DiagnosticsLogging> diagnostics,
                                  std::optional<OnboardingSpaceDemoStateFile> stateFile = std::nullopt,
                                  Exclusion exclusion = {});
    ~OnboardingSpaceDemoController() override;

    QCoro::Task<std::optional<QString>> start(PermissionSummary summary) override;
    QCoro::Task<> stop() override;
    std::optional<QString> takeRestoreFailureMessage() override;
    // The process ends without its event loop (the X server gone): the demo stops and everything
    // still owed is put back with blocking runs; what does not read back stays in the file.
    void restoreWithoutEventLoop();

    // A demo profile's name and its choice for each behaviour whose setting the demo captures
    // (`OnboardingSpaceDemoSystemState::behaviours()`); the tests hold every template to naming
    // each of them. Any other behaviour is left alone.
    struct ProfileTemplate {
        QString name;
        std::map<BuiltInActionType, TernaryAction> choices;

        BuiltInActionConfiguration builtInActions() const;
    };
    // "Work Space", "Writing Space" and "Presenting Space", in the order they are handed out.
    static const QList<ProfileTemplate>& demoProfileTemplates();

    // One profile per template, for the regular desktops in the demo's order.
    static QHash<SpaceUUID, DesktopConfiguration> makeDemoProfiles(const SpaceInventorySnapshot& snapshot);
    // The regular desktops with a UUID, in the order the profiles are handed out.
    static QList<SpaceSnapshot> orderedRegularSpaces(const SpaceInventorySnapshot& snapshot);

    static QString permissionsWarning();
    // The warning for `summary`: the real reason where a check found one.
    static QString permissionsWarning(const PermissionSummary& summary);
    static QString noSnapshotWarning();
    static QString noRegularSpacesWarning();
    static QString stateCaptureWarning();
    // The demo changes nothing when it cannot keep a way back; `reason` says why.
    static QString recordWarning(const QString& reason);
    // Another program is changing the same settings; `reason` names it.
    static QString changerWarning(const QString& reason);
    // A restore that waited in vain for other changes to end.
    // `demoChangeRunning`: what was still under way is the demo's own change, not a rule run's.
    static QString postponedRestoreMessage(const OnboardingSpaceDemoSystemState& owed, bool demoChangeRunning);

    bool isRunning() const { return m_isRunning; }
    bool holdsRestoreState() const { return m_restoreState.has_value(); }
    // The values still to put back that the controller holds in hand.
    const std::optional<OnboardingSpaceDemoSystemState>& restoreState() const { return m_restoreState; }
    bool isRestoring() const { return m_restoreTask && m_restoreTask->isRunning(); }
    // Whether the demo holds the one changer's lock.
    bool holdsChanges() const { return m_changeHold != nullptr; }
    const QHash<SpaceUUID, DesktopConfiguration>& demoProfiles() const { return m_demoProfilesBySpaceUUID; }

private:
    void startMonitorEventsTask();
    void handleMonitorEvent(const SpaceMonitorEvent& event);
    bool isCurrentTargetOfThisRun(const SpaceMonitorEvent& event) const;
    // Takes the changer's hold unless it is held already; why not, when refused.
    std::optional<QString> holdChanges();
    // Lets the hold go once the demo neither runs nor owes anything.
    void releaseHoldIfNothingOwed();
    void log(DiagnosticLevel level, DiagnosticCategory category, QString message, QMap<QString, QString> context);

    std::shared_ptr<SpaceInventorySnapshotProviding> m_inventorySource;
    std::shared_ptr<SpaceMonitoring> m_monitor;
    std::shared_ptr<ActionPipelineRunning> m_actionPipeline;
    std::shared_ptr<OnboardingSpaceDemoSystemStateManaging> m_systemStateManager;
    std::shared_ptr<DiagnosticsLogging> m_diagnostics;
    std::optional<OnboardingSpaceDemoStateFile> m_stateFile;
    Exclusion m_exclusion;
    std::shared_ptr<const void> m_changeHold;
    std::optional<TaskHandle> m_monitorEventsTask;
    std::shared_ptr<TaskHandle> m_applyTask;
    std::shared_ptr<TaskHandle> m_restoreTask;
    QHash<SpaceUUID, DesktopConfiguration> m_demoProfilesBySpaceUUID;
    std::optional<OnboardingSpaceDemoSystemState> m_restoreState;
    bool m_isRunning = false;
    // Every start and stop moves it on, so an older start sees that it was overtaken.
    quint64 m_generation = 0;
    // Captures made before this belong to an earlier run.
    QDateTime m_runStartedAt;
    std::optional<QString> m_restoreFailureMessage;
};

} // namespace varnulo
