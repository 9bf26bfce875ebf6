#pragma once

#include "DiscoveryProbe/CommandResult.h"
#include "DiscoveryProbe/DiscoveryCommandRunner.h"
#include "DiscoveryProbe/DiscoveryLog.h"
#include "DiscoveryProbe/DiscoveryPlatform.h"
#include "DiscoveryProbe/PendingRestoreRecord.h"
#include "DiscoveryProbe/ProbeToggle.h"
#include "DiscoveryProbe/SpaceIdentityJournal.h"
#include "DiscoveryProbe/SpaceSignalSampler.h"
#include "DiscoveryProbe/SpaceSignalSnapshot.h"
#include "Platform/Tools/SimulatedSystemChangeLock.h"

#include <QObject>
#include <QTimer>

#include <QCoroTask>
#include <chrono>
#include <memory>
#include <optional>

namespace varnulo {

// The developer probe: follows active-Space and screen changes, samples every source of Space
// identity at each, and runs the safe and the mutating probe sections on request. Everything
// runs on the main thread; commands run as awaited child processes, so samples never overlap.
class DiscoveryRunner : public QObject {
    Q_OBJECT
public:
    enum class Command {
        startDiscovery,
        runSafeProbes,
        runInternalDiagnostics,
        runMutatingProbes,
        promptForAccessibility,
        requestNotifications,
    };

    static constexpr std::chrono::milliseconds mutatingConfirmationWindow{10000};
    static constexpr double readTimeoutSeconds = 5.0;
    static constexpr double shortcutsListTimeoutSeconds = 8.0;
    static constexpr double cancellationProbeTimeoutSeconds = 0.6;
    static constexpr double shortcutRunTimeoutSeconds = 15.0;
    // The application's demo record is far smaller; a larger file is named unreadable.
    static constexpr qint64 maximumDemoRecordSize = 4096;

    DiscoveryRunner(DiscoveryLog output, DiscoveryPlatform platform, SpaceIdentityJournal journal,
                    DiscoveryCommandRunner commandRunner, QObject* parent = nullptr);
    ~DiscoveryRunner() override;

    // The menu action's selector name, or its short name ("start", "safe", "internal",
    // "mutating", "accessibility", "notifications"); surrounding blanks ignored.
    static std::optional<Command> parseCommand(const QString& text);
    static QString commandList();
    void perform(Command command);

    void start();
    void runSafeProbesFromMenu();
    void runInternalDiagnosticsFromMenu();
    void runMutatingProbesFromMenu();
    void promptForAccessibilityFromMenu();
    void requestNotificationsFromMenu();

    void handleActiveSpaceChange();
    void handleScreenParametersChange();
    void sampleIdentitySources(const QString& reason);
    void logScreenInventory();
    void logFrontmostApplicationProxy();

    bool isRunning() const { return m_isRunning; }
    bool isMutatingProbeArmed() const { return m_mutatingProbeArmed; }
    bool isMutatingRunActive() const { return m_mutatingRunActive; }
    // A probe run, a mutating run or an awaited platform answer is still going.
    bool hasRunningWork() const { return m_runningWork > 0; }
    // Ends a pending arming without a line (the process is about to end).
    void abandonArming();

    // Where a mutating run notes each flipped setting until it is back.
    void setPendingRestoreRecord(PendingRestoreRecord record) { m_pendingRestore = std::move(record); }
    // One changer of the simulated system at a time: a mutating run, and the restore of what an
    // earlier one left, first take `lock` (or are refused and change nothing), and change nothing
    // while the application's onboarding demo record at `demoRecordPath` still owes settings:
    // those were changed after anything this probe owes, so they go back first, and the values
    // read meanwhile are not the user's own.
    void setChangeExclusion(std::shared_ptr<SimulatedSystemChangeLock> lock, QString demoRecordPath);
    // Takes the hold of the lock above (kept until releaseChangeHold); why not, when refused.
    std::optional<QString> takeChangeHold();
    void releaseChangeHold() { m_changeHold.reset(); }
    bool holdsChanges() const { return m_changeHold != nullptr; }
    // What the demo record at `path` still owes, for a refusal; none when there is no record.
    static std::optional<QString> demoRecordRefusal(const QString& path);
    // Puts back what a run cut short left flipped, or says what is still to put back. Entries
    // the probe does not write are dropped unrun, an unreadable record is set aside.
    QCoro::Task<> restorePendingSettings();
    // The process is ending: running work finishes what it changed and starts nothing new.
    void requestStop() { m_stopRequested = true; }
    bool isStopRequested() const { return m_stopRequested; }
    // What the running work still has to do, for the line printed while the process waits.
    QString runningWorkDescription() const;

    static std::optional<bool> probeBooleanValue(const QString& text);
    // The warning for a setting still owed its restore, with the command that puts it back
    // quoted for a shell.
    static QString suggestedRestore(const PendingRestoreRecord& record, const QString& name, bool value);
    static bool isInterestingShortcutName(const QString& name);

signals:
    // Running work has finished and nothing else is going.
    void idle();

private:
    QCoro::Task<> runSafeProbes(QString reason);
    QCoro::Task<> runMutatingProbes();
    QCoro::Task<> logReadOnlyActionState();
    QCoro::Task<> logShortcutsInventory();
    QCoro::Task<> logCancellationProbes();
    QCoro::Task<> probeToggle(ProbeToggle toggle);
    // Sets the toggle to `value` and reads it back; true, and the record's entry cleared, only
    // when it reads back at `value`.
    QCoro::Task<bool> putBack(ProbeToggle toggle, bool value, QString label);
    QCoro::Task<CommandResult> runAndLog(QString label, QString executable, QStringList arguments, double timeoutSeconds);
    void logPermissions();
    void installObservers();
    void resetMutatingArm();
    void beginWork();
    void endWork();
    void log(const QString& message) const { m_log.log(message); }

    DiscoveryLog m_log;
    DiscoveryPlatform m_platform;
    SpaceIdentityJournal m_journal;
    DiscoveryCommandRunner m_commandRunner;
    SpaceSignalSampler m_sampler;
    bool m_mutatingProbeArmed = false;
    QTimer m_mutatingConfirmationReset;
    bool m_observersInstalled = false;
    std::optional<SpaceSignalSnapshot> m_lastSpaceSnapshot;
    bool m_isRunning = false;
    bool m_mutatingRunActive = false;
    int m_runningWork = 0;
    std::optional<PendingRestoreRecord> m_pendingRestore;
    std::shared_ptr<SimulatedSystemChangeLock> m_changeLock;
    QString m_demoRecordPath;
    std::shared_ptr<const void> m_changeHold;
    bool m_stopRequested = false;
    // The command being run (its label and time-out), and a flipped setting not yet put back.
    QString m_runningCommand;
    QString m_owedRestore;
};

} // namespace varnulo
