/*
 * Runs the onboarding Spaces demo: start checks permissions, waits out any restore still running,
 * takes the cross-program change hold, and refreshes the inventory. It then builds up to three
 * profiles, captures the current settings, merges them with whatever is still owed, and saves that
 * to the state file before the monitor starts. Each active-desktop change to a mapped desktop
 * cancels the previous apply and runs the pipeline with that desktop's profile. stop cancels both
 * tasks and starts a restore task that waits, with bounds, for the demo's and other changes to end
 * before putting the settings back. m_generation lets an awaiting start notice it was overtaken;
 * m_restoreState and m_changeHold carry what is owed across runs.
 */
#include "Onboarding/OnboardingSpaceDemoController.h"

#include "Automation/BuiltInBehaviours.h"
#include "Onboarding/OnboardingSpaceDemoRestoreOutcome.h"

#include "Support/CancellableSleep.h"
#include "Support/Detach.h"
#include "Support/Error.h"

#include <QDeadlineTimer>
#include <QScopeGuard>

#include <algorithm>

namespace varnulo {

namespace {

const QString demoSource = QStringLiteral("onboardingSpaceDemo");

// Counted only to choose the level and the count of the apply log entry.
qsizetype failedCount(const QList<ActionResult>& results)
{
    return std::count_if(results.cbegin(), results.cend(),
                         [](const ActionResult& result) { return isFailure(result.status); });
}

// Waits until `handle`'s task has returned, for at most `bound`; true when it returned.
QCoro::Task<bool> finishedWithin(std::shared_ptr<TaskHandle> handle, std::chrono::milliseconds bound)
{
    // A missing handle or a task that has already ended counts as finished at once.
    if (!handle || !handle->isRunning()) {
        co_return true;
    }
    auto wake = std::make_shared<std::stop_source>();
    auto done = std::make_shared<bool>(false);
    // The watcher outlives this coroutine when the bound runs out first, so everything it touches
    // is shared; when the task ends it sets the flag and wakes the sleep early.
    detach([](std::shared_ptr<TaskHandle> watched, std::shared_ptr<std::stop_source> wakeSource,
              std::shared_ptr<bool> finished) -> QCoro::Task<> {
        co_await watched->finished();
        *finished = true;
        wakeSource->request_stop();
    }(handle, wake, done));
    // A watcher that already saw the task end skips the sleep.
    if (!*done) {
        const std::stop_token token = wake->get_token();
        co_await sleepFor(bound, token);
    }
    // False means the bound ran out; the task itself is left running, only no longer waited for.
    co_return *done;
}

// Waits until `running` says no, for at most `bound`; true when it did.
QCoro::Task<bool> settledWithin(std::function<bool()> running, std::chrono::milliseconds bound)
{
    // An empty function means nobody else changes these settings.
    if (!running) {
        co_return true;
    }
    QDeadlineTimer deadline(bound);
    // Polls every 50 ms and checks the deadline before each sleep: with a 4000 ms bound and
    // changes ending at 120 ms, the third check sees them gone and returns true.
    while (running()) {
        if (deadline.hasExpired()) {
            co_return false;
        }
        co_await sleepFor(OnboardingSpaceDemoController::otherChangesPollInterval, std::stop_token());
    }
    co_return true;
}

} // namespace

OnboardingSpaceDemoController::OnboardingSpaceDemoController(
    std::shared_ptr<SpaceInventorySnapshotProviding> inventorySource, std::shared_ptr<SpaceMonitoring> monitor,
    std::shared_ptr<ActionPipelineRunning> actionPipeline,
    std::shared_ptr<OnboardingSpaceDemoSystemStateManaging> systemStateManager,
    std::shared_ptr<DiagnosticsLogging> diagnostics, std::optional<OnboardingSpaceDemoStateFile> stateFile,
    Exclusion exclusion)
    : m_inventorySource(std::move(inventorySource))
    , m_monitor(std::move(monitor))
    , m_actionPipeline(std::move(actionPipeline))
    , m_systemStateManager(std::move(systemStateManager))
    , m_diagnostics(std::move(diagnostics))
    , m_stateFile(std::move(stateFile))
    , m_exclusion(std::move(exclusion))
{
}

OnboardingSpaceDemoController::~OnboardingSpaceDemoController()
{
    if (m_applyTask) {
        // Cancels the in-flight apply; its task holds the controller only weakly, so it cannot act
        // on it afterwards.
        m_applyTask->cancel();
    }
}

QString OnboardingSpaceDemoController::permissionsWarning()
{
    return QStringLiteral("Live Space switching is disabled because Varnulo does not have the required macOS "
                          "permissions yet. You can continue and configure Spaces later.");
}

QString OnboardingSpaceDemoController::permissionsWarning(const PermissionSummary& summary)
{
    // A check that failed for a tool or a file behind it says so, rather than asking for consent.
    for (const PermissionStatus* status : {&summary.accessibility, &summary.automationSystemEvents}) {
        // Accessibility is checked first, then Automation; the first check that is not granted and
        // carries a problem text decides the message.
        if (status->state != PermissionStatusState::granted && status->problem) {
            return QStringLiteral("Live Space switching is disabled because Varnulo could not verify its permissions: "
                                  "%1 You can continue and configure Spaces later.")
                .arg(*status->problem);
        }
    }
    return permissionsWarning();
}

QString OnboardingSpaceDemoController::noSnapshotWarning()
{
    return QStringLiteral("Live Space switching is unavailable because Spaces could not be detected yet. You can "
                          "continue and configure Spaces later.");
}

QString OnboardingSpaceDemoController::noRegularSpacesWarning()
{
    return QStringLiteral("Live Space switching is unavailable because no regular Spaces could be detected yet. You "
                          "can continue and configure Spaces later.");
}

QString OnboardingSpaceDemoController::stateCaptureWarning()
{
    return QStringLiteral("Live Space switching is unavailable because Varnulo could not snapshot your current system "
                          "settings. You can continue and configure Spaces later.");
}

QString OnboardingSpaceDemoController::recordWarning(const QString& reason)
{
    return QStringLiteral("Live Space switching is unavailable because Varnulo could not keep a record of your current "
                          "system settings to put them back afterwards, so it changed nothing. %1 You can continue and "
                          "configure Spaces later.")
        .arg(reason);
}

QString OnboardingSpaceDemoController::changerWarning(const QString& reason)
{
    return QStringLiteral("Live Space switching is unavailable because %1, so Varnulo changed nothing. You can continue "
                          "and configure Spaces later.")
        .arg(reason);
}

QString OnboardingSpaceDemoController::postponedRestoreMessage(const OnboardingSpaceDemoSystemState& owed,
                                                               bool demoChangeRunning)
{
    return QStringLiteral("Previous system settings were not restored yet because %1 was still under way. They go "
                          "back to %2 when the demo stops again or at Varnulo's next launch.")
        .arg(demoChangeRunning ? QStringLiteral("the demo's own last change of them")
                               : QStringLiteral("a rule run's change of them"),
             OnboardingSpaceDemoRestoreOutcome::describe(owed));
}

std::optional<QString> OnboardingSpaceDemoController::holdChanges()
{
    // Without a lock there is nobody to exclude; a hold already taken is kept, not taken twice.
    if (!m_exclusion.lock || m_changeHold) {
        return std::nullopt;
    }
    SystemSettingsChangeLocking::Attempt attempt = m_exclusion.lock->tryHold();
    if (!attempt.hold) {
        return attempt.refusal;
    }
    m_changeHold = std::move(attempt.hold);
    return std::nullopt;
}

void OnboardingSpaceDemoController::releaseHoldIfNothingOwed()
{
    // The hold lasts while the demo runs or has settings in hand to put back.
    if (!m_isRunning && !m_restoreState) {
        m_changeHold.reset();
    }
}

QList<SpaceSnapshot> OnboardingSpaceDemoController::orderedRegularSpaces(const SpaceInventorySnapshot& snapshot)
{
    // The merge sorts pointers: g++ 12 at -O2 warns (falsely) of an uninitialized uuid when it
    // rotates whole snapshots.
    QList<const SpaceSnapshot*> ordered;
    for (const SpaceSnapshot& space : snapshot.spaces) {
        // Desktops without a UUID cannot be mapped to a profile, so they are left out.
        if (space.kind == SpaceKind::regularDesktop && space.uuid) {
            ordered.append(&space);
        }
    }
    // Desktops with a global order come first, ascending, then display order, then UUID: global
    // orders 2, none and 1 give 1, 2, none.
    const auto before = [](const SpaceSnapshot& left, const SpaceSnapshot& right) {
        if (left.globalRegularDesktopOrder.has_value() != right.globalRegularDesktopOrder.has_value()) {
            return left.globalRegularDesktopOrder.has_value();
        }
        if (left.globalRegularDesktopOrder != right.globalRegularDesktopOrder) {
            return *left.globalRegularDesktopOrder < *right.globalRegularDesktopOrder;
        }
        if (left.displayOrder != right.displayOrder) {
            return left.displayOrder < right.displayOrder;
        }
        // Code points, not the locale.
        return QString::compare(left.uuid->rawValue, right.uuid->rawValue, Qt::CaseSensitive) < 0;
    };
    // Stable, so entries that tie on every key keep their order in the snapshot.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const SpaceSnapshot* left, const SpaceSnapshot* right) { return before(*left, *right); });
    QList<SpaceSnapshot> spaces;
    spaces.reserve(ordered.size());
    for (const SpaceSnapshot* space : ordered) {
        spaces.append(*space);
    }
    return spaces;
}

const QList<OnboardingSpaceDemoController::ProfileTemplate>& OnboardingSpaceDemoController::demoProfileTemplates()
{
    // For the Dock and the menu bar, `enable` shows the bar and `disable` hides it.
    static const QList<ProfileTemplate> templates{
        {.name = QStringLiteral("Work Space"),
         .choices = {{BuiltInActionType::dockVisibility, TernaryAction::enable},
                     {BuiltInActionType::menuBarVisibility, TernaryAction::enable},
                     {BuiltInActionType::darkMode, TernaryAction::disable},
                     {BuiltInActionType::stageManager, TernaryAction::disable}}},
        {.name = QStringLiteral("Writing Space"),
         .choices = {{BuiltInActionType::dockVisibility, TernaryAction::disable},
                     {BuiltInActionType::menuBarVisibility, TernaryAction::disable},
                     {BuiltInActionType::darkMode, TernaryAction::enable},
                     {BuiltInActionType::stageManager, TernaryAction::disable}}},
        {.name = QStringLiteral("Presenting Space"),
         .choices = {{BuiltInActionType::dockVisibility, TernaryAction::enable},
                     {BuiltInActionType::menuBarVisibility, TernaryAction::disable},
                     {BuiltInActionType::darkMode, TernaryAction::disable},
                     {BuiltInActionType::stageManager, TernaryAction::enable}}},
    };
    return templates;
}

BuiltInActionConfiguration OnboardingSpaceDemoController::ProfileTemplate::builtInActions() const
{
    BuiltInActionConfiguration actions;
    // Only what the demo can put back is ever changed.
    for (const BuiltInActionType type : OnboardingSpaceDemoSystemState::behaviours()) {
        const auto choice = choices.find(type);
        if (choice != choices.end()) {
            actions.*BuiltInBehaviours::of(type).selection = choice->second;
        }
    }
    return actions;
}

QHash<SpaceUUID, DesktopConfiguration> OnboardingSpaceDemoController::makeDemoProfiles(
    const SpaceInventorySnapshot& snapshot)
{
    const QList<ProfileTemplate>& templates = demoProfileTemplates();
    QHash<SpaceUUID, DesktopConfiguration> profiles;
    for (const SpaceSnapshot& space : orderedRegularSpaces(snapshot)) {
        // Desktops beyond the third get no profile.
        if (profiles.size() >= templates.size()) {
            break;
        }
        // A UUID listed twice keeps its first profile; the template index is the current profile
        // count, so no template is skipped: A, A, B gives A Work, B Writing.
        if (profiles.contains(*space.uuid)) {
            continue;
        }
        const ProfileTemplate& profileTemplate = templates.at(profiles.size());
        DesktopConfiguration profile;
        // Every call makes new IDs, so each run's profiles are distinct configurations.
        profile.id = DesktopConfigurationID::generate();
        profile.spaceUUID = space.uuid;
        profile.lastSeenDisplayUUID = space.displayUUID;
        profile.lastSeenGlobalOrder = space.globalRegularDesktopOrder;
        profile.lastSeenDisplayOrder = space.displayOrder;
        profile.availability = DesktopAvailability::live;
        profile.name = profileTemplate.name;
        profile.mode = DesktopMode::applySettings;
        profile.builtInActions = profileTemplate.builtInActions();
        profiles.insert(*space.uuid, profile);
    }
    return profiles;
}

QCoro::Task<std::optional<QString>> OnboardingSpaceDemoController::start(PermissionSummary summary)
{
    // Keeps the controller alive across the awaits below.
    std::shared_ptr<OnboardingSpaceDemoController> self = shared_from_this();
    if (summary.accessibility.state != PermissionStatusState::granted
        || summary.automationSystemEvents.state != PermissionStatusState::granted) {
        // A permission missing puts back anything owed before the warning is returned.
        co_await stop();
        co_return permissionsWarning(summary);
    }
    if (m_isRunning) {
        co_return std::nullopt;
    }
    // Never capture while an earlier run's settings are still being put back.
    if (m_restoreTask && m_restoreTask->isRunning()) {
        std::shared_ptr<TaskHandle> restoring = m_restoreTask;
        // Waits on a local copy of the handle; afterwards another start may already have started
        // the demo.
        co_await restoring->finished();
        if (m_isRunning) {
            co_return std::nullopt;
        }
    }
    // One changer at a time, from before the capture: what it reads is taken for the user's own.
    if (const std::optional<QString> refusal = holdChanges()) {
        co_return changerWarning(*refusal);
    }
    // Any stop or newer start during the awaits below changes m_generation, which each resumption
    // compares.
    const quint64 generation = ++m_generation;
    const QDateTime startedAt = QDateTime::currentDateTimeUtc();
    // Whatever ends this start before the demo runs lets the hold go, unless something is owed.
    const std::weak_ptr<OnboardingSpaceDemoController> weakSelf = weak_from_this();
    // Runs on every exit, including success, where m_isRunning keeps the hold; held weakly so the
    // guard does not keep the controller alive.
    auto releaseUnlessRunning = qScopeGuard([weakSelf] {
        if (std::shared_ptr<OnboardingSpaceDemoController> controller = weakSelf.lock()) {
            controller->releaseHoldIfNothingOwed();
        }
    });

    std::shared_ptr<SpaceInventorySnapshotProviding> source = m_inventorySource;
    const SpaceInventoryCaptureResult capture = co_await source->refresh(InventoryRefreshReason::appLaunch);
    if (generation != m_generation) {
        // Overtaken by a stop or a newer start: that one decides.
        co_return std::nullopt;
    }
    if (!capture.snapshot()) {
        // No snapshot, no desktops to map: nothing is captured or changed.
        co_return noSnapshotWarning();
    }
    QHash<SpaceUUID, DesktopConfiguration> profiles = makeDemoProfiles(*capture.snapshot());
    if (profiles.isEmpty()) {
        co_return noRegularSpacesWarning();
    }

    std::shared_ptr<OnboardingSpaceDemoSystemStateManaging> manager = m_systemStateManager;
    const std::optional<OnboardingSpaceDemoSystemState> captured = co_await manager->captureCurrentState();
    if (generation != m_generation) {
        co_return std::nullopt;
    }
    if (!captured) {
        co_return stateCaptureWarning();
    }
    // What an earlier run still owes wins over the fresh capture, which may read that run's
    // values; the capture gives the rest. The record is on disk before anything is changed.
    const OnboardingSpaceDemoSystemState fileOwed =
        m_stateFile ? m_stateFile->loadOrSetAside(m_diagnostics) : OnboardingSpaceDemoSystemState{};
    const OnboardingSpaceDemoSystemState owed =
        m_restoreState.value_or(OnboardingSpaceDemoSystemState{}).over(fileOwed).over(*captured);
    std::optional<QString> unrecorded;
    if (m_stateFile) {
        try {
            m_stateFile->save(owed);
        } catch (const Error& error) {
            // A failed save leaves m_restoreState unset, so the guard lets the hold go and no
            // setting is touched.
            unrecorded = error.description();
        }
    }
    if (unrecorded) {
        log(DiagnosticLevel::error, DiagnosticCategory::storage,
            QStringLiteral("Onboarding Spaces demo could not keep a record of the system settings."),
            {{QStringLiteral("source"), demoSource}, {QStringLiteral("stateFile"), m_stateFile->path()},
             {QStringLiteral("error"), *unrecorded}});
        co_return recordWarning(*unrecorded);
    }
    // Set only after the record is on disk, so what the controller holds matches the file.
    m_restoreState = owed;
    const qsizetype profileCount = profiles.size();
    m_demoProfilesBySpaceUUID = std::move(profiles);
    m_isRunning = true;
    m_runStartedAt = startedAt;
    startMonitorEventsTask();
    m_monitor->start();
    log(DiagnosticLevel::info, DiagnosticCategory::app, QStringLiteral("Onboarding Spaces demo started."),
        {{QStringLiteral("source"), demoSource}, {QStringLiteral("profileCount"), QString::number(profileCount)}});
    co_return std::nullopt;
}

QCoro::Task<> OnboardingSpaceDemoController::stop()
{
    std::shared_ptr<OnboardingSpaceDemoController> self = shared_from_this();
    // An earlier start still awaiting a refresh or a capture sees the new value and returns
    // without starting.
    ++m_generation;
    if (m_monitorEventsTask) {
        m_monitorEventsTask->cancel();
        m_monitorEventsTask.reset();
    }
    // Taken out of the member so a later monitor event cannot chain onto the cancelled apply.
    std::shared_ptr<TaskHandle> apply = std::exchange(m_applyTask, nullptr);
    if (apply) {
        apply->cancel();
    }
    m_monitor->stop();
    m_demoProfilesBySpaceUUID.clear();
    m_isRunning = false;

    if (!m_restoreState) {
        // A restore of an earlier stop may still be running: return once the settings are back.
        if (m_restoreTask && m_restoreTask->isRunning()) {
            std::shared_ptr<TaskHandle> restoring = m_restoreTask;
            co_await restoring->finished();
        } else if (apply) {
            // Nothing to put back, so the bounded wait only lets the cancelled apply's processes
            // end before returning.
            co_await finishedWithin(apply, cancelledApplyBound);
        }
        // A restore still running releases the hold itself when it succeeds.
        if (!isRestoring()) {
            releaseHoldIfNothingOwed();
        }
        co_return;
    }
    // Taken out of hand so that a second stop does not start a second restore of the same values.
    const OnboardingSpaceDemoSystemState state = *std::exchange(m_restoreState, std::nullopt);
    std::weak_ptr<OnboardingSpaceDemoController> weak = weak_from_this();
    std::shared_ptr<OnboardingSpaceDemoSystemStateManaging> manager = m_systemStateManager;
    // Copies, so the restore task does not reach into the controller for them.
    std::optional<OnboardingSpaceDemoStateFile> stateFile = m_stateFile;
    std::shared_ptr<DiagnosticsLogging> diagnostics = m_diagnostics;
    std::function<bool()> otherChangesRunning = m_exclusion.otherChangesRunning;
    std::function<bool()> ownChangesRunning = m_exclusion.ownChangesRunning;
    m_restoreTask = std::make_shared<TaskHandle>(
        [weak, state, apply, manager, stateFile, diagnostics, otherChangesRunning,
         ownChangesRunning](std::stop_token) -> QCoro::Task<> {
            // The cancelled apply lets go first, with every process it started, so none of its
            // writes lands after the restore; likewise a rule run that is still changing settings.
            bool applyEnded = co_await finishedWithin(apply, cancelledApplyBound);
            // Own changes are waited for only after the apply ended, and others only after both;
            // each wait has its own 4000 ms bound, up to about 12 s in all.
            if (applyEnded) {
                applyEnded = co_await settledWithin(ownChangesRunning, cancelledApplyBound);
            }
            bool othersEnded = true;
            if (applyEnded) {
                othersEnded = co_await settledWithin(otherChangesRunning, cancelledApplyBound);
            }
            if (!applyEnded || !othersEnded) {
                std::shared_ptr<OnboardingSpaceDemoController> controller = weak.lock();
                if (diagnostics) {
                    detach(diagnostics->log(DiagnosticEvent::now(
                        DiagnosticLevel::warning, DiagnosticCategory::app,
                        QStringLiteral("Onboarding Spaces demo restore postponed."),
                        {{QStringLiteral("source"), demoSource},
                         {QStringLiteral("reason"), applyEnded ? QStringLiteral("a rule run is still changing settings")
                                                               : QStringLiteral("the demo's own change did not end")},
                         {QStringLiteral("settingsToRestore"), OnboardingSpaceDemoRestoreOutcome::describe(state)}})));
                }
                // Still owed: the file keeps it, and so does the controller for the next stop.
                if (controller) {
                    // The wait that failed names the cause: the apply or own changes not ending
                    // means the demo's own change.
                    controller->m_restoreFailureMessage = postponedRestoreMessage(state, !applyEnded);
                    // A newer start may already hold a fresh state; that one is kept.
                    if (!controller->m_restoreState) {
                        controller->m_restoreState = state;
                    }
                }
                co_return;
            }
            const OnboardingSpaceDemoRestoreOutcome outcome =
                co_await OnboardingSpaceDemoRestoreOutcome::restore(manager, state, stateFile, diagnostics);
            std::shared_ptr<OnboardingSpaceDemoController> controller = weak.lock();
            if (!controller) {
                co_return;
            }
            if (outcome.succeeded()) {
                // The settings are back, so the hold may go unless a new run started meanwhile.
                controller->releaseHoldIfNothingOwed();
                co_return;
            }
            controller->m_restoreFailureMessage = outcome.userMessage();
            // Still owed: a later start must not take the changed settings for the user's own,
            // and a later stop or the quit tries again.
            if (!controller->m_restoreState) {
                // Only the part that did not read back stays owed.
                controller->m_restoreState = outcome.unrestored();
            }
        });
    std::shared_ptr<TaskHandle> restoring = m_restoreTask;
    // stop returns only when the restore has ended, postponed or not.
    co_await restoring->finished();
}

void OnboardingSpaceDemoController::restoreWithoutEventLoop()
{
    // Invalidates any start still awaiting, as stop does.
    ++m_generation;
    if (m_monitorEventsTask) {
        m_monitorEventsTask->cancel();
        m_monitorEventsTask.reset();
    }
    if (std::shared_ptr<TaskHandle> apply = std::exchange(m_applyTask, nullptr)) {
        apply->cancel();
    }
    m_monitor->stop();
    m_demoProfilesBySpaceUUID.clear();
    m_isRunning = false;
    // Only the one changer puts anything back; refused, the file keeps it for the next launch.
    if (const std::optional<QString> refusal = holdChanges()) {
        log(DiagnosticLevel::warning, DiagnosticCategory::app, QStringLiteral("Onboarding Spaces demo restore postponed."),
            {{QStringLiteral("source"), demoSource}, {QStringLiteral("reason"), *refusal}});
        return;
    }
    // A restore task of a stop holds its settings out of hand, but the file still has them.
    const OnboardingSpaceDemoRestoreOutcome outcome = OnboardingSpaceDemoRestoreOutcome::restoreWithoutEventLoop(
        m_systemStateManager, m_restoreState.value_or(OnboardingSpaceDemoSystemState{}), m_stateFile, m_diagnostics);
    // Cleared first, so a successful restore leaves nothing in hand.
    m_restoreState.reset();
    if (!outcome.succeeded()) {
        m_restoreState = outcome.unrestored();
    }
}

std::optional<QString> OnboardingSpaceDemoController::takeRestoreFailureMessage()
{
    // Taken and cleared, so each message is shown once.
    return std::exchange(m_restoreFailureMessage, std::nullopt);
}

void OnboardingSpaceDemoController::startMonitorEventsTask()
{
    // The old task is cancelled before emplace replaces it.
    if (m_monitorEventsTask) {
        m_monitorEventsTask->cancel();
    }
    std::weak_ptr<OnboardingSpaceDemoController> weak = weak_from_this();
    std::shared_ptr<SpaceMonitoring> monitor = m_monitor;
    m_monitorEventsTask.emplace([weak, monitor](std::stop_token token) -> QCoro::Task<> {
        while (!token.stop_requested()) {
            std::optional<SpaceMonitorEvent> event = co_await monitor->events().next(token);
            // No event means the stream ended or the wait was cancelled.
            if (!event || token.stop_requested()) {
                co_return;
            }
            std::shared_ptr<OnboardingSpaceDemoController> controller = weak.lock();
            // Events still arriving after stop are dropped.
            if (!controller || !controller->m_isRunning) {
                co_return;
            }
            controller->handleMonitorEvent(*event);
        }
    });
}

bool OnboardingSpaceDemoController::isCurrentTargetOfThisRun(const SpaceMonitorEvent& event) const
{
    // Needs a snapshot and a target, a capture taken at or after the run's start, and the target
    // still current on some display.
    if (!event.snapshot || !event.target || event.snapshot->capturedAt < m_runStartedAt) {
        return false;
    }
    return std::any_of(event.snapshot->spaces.cbegin(), event.snapshot->spaces.cend(), [&](const SpaceSnapshot& space) {
        return space.isCurrentForDisplay && space.uuid == event.target->spaceUUID;
    });
}

void OnboardingSpaceDemoController::handleMonitorEvent(const SpaceMonitorEvent& event)
{
    if (event.kind != SpaceMonitorEvent::Kind::activeDesktopChanged || !event.target) {
        return;
    }
    // Events buffered before this run started belong to a switch the demo no longer owns.
    if (!isCurrentTargetOfThisRun(event)) {
        return;
    }
    const ActiveDesktopTarget target = *event.target;
    const auto found = m_demoProfilesBySpaceUUID.constFind(target.spaceUUID);
    // Desktops beyond the first three, or new since the start, have no profile.
    if (found == m_demoProfilesBySpaceUUID.cend()) {
        log(DiagnosticLevel::debug, DiagnosticCategory::monitor,
            QStringLiteral("Onboarding Spaces demo ignored unmapped Space."),
            {{QStringLiteral("source"), demoSource}, {QStringLiteral("spaceUUID"), target.spaceUUID.rawValue}});
        return;
    }
    const DesktopConfiguration profile = found.value();
    std::shared_ptr<TaskHandle> previous = std::exchange(m_applyTask, nullptr);
    // The new task waits for the cancelled one, up to the bound, before its own writes.
    if (previous) {
        previous->cancel();
    }
    std::weak_ptr<OnboardingSpaceDemoController> weak = weak_from_this();
    std::shared_ptr<ActionPipelineRunning> pipeline = m_actionPipeline;
    m_applyTask = std::make_shared<TaskHandle>(
        [weak, previous, profile, target, pipeline](std::stop_token token) -> QCoro::Task<> {
            // The older apply's processes end before this one writes the same settings.
            co_await finishedWithin(previous, cancelledApplyBound);
            {
                std::shared_ptr<OnboardingSpaceDemoController> controller = weak.lock();
                // Checked again after the wait: a stop or a newer switch may have come meanwhile.
                if (token.stop_requested() || !controller || !controller->m_isRunning) {
                    co_return;
                }
            }
            RuleRunContext context;
            context.runID = QUuid::createUuid();
            context.target = target;
            context.desktopConfigurationID = profile.id;
            context.startedAt = QDateTime::currentDateTimeUtc();
            context.trigger = ActiveDesktopReason::automaticSwitch;
            // The token reaches the pipeline, so a later cancel stops the actions too.
            const QList<ActionResult> results = co_await pipeline->runActions(profile, context, token);
            std::shared_ptr<OnboardingSpaceDemoController> controller = weak.lock();
            if (!controller) {
                co_return;
            }
            const qsizetype failed = failedCount(results);
            controller->log(failed > 0 ? DiagnosticLevel::warning : DiagnosticLevel::info, DiagnosticCategory::action,
                            QStringLiteral("Onboarding Spaces demo profile applied."),
                            {{QStringLiteral("source"), demoSource},
                             {QStringLiteral("spaceUUID"), target.spaceUUID.rawValue},
                             {QStringLiteral("profileName"), profile.name},
                             {QStringLiteral("actionCount"), QString::number(results.size())},
                             {QStringLiteral("failedActionCount"), QString::number(failed)}});
        });
}

void OnboardingSpaceDemoController::log(DiagnosticLevel level, DiagnosticCategory category, QString message,
                                        QMap<QString, QString> context)
{
    // Without a diagnostics sink, logging does nothing.
    if (!m_diagnostics) {
        return;
    }
    // Not awaited: the caller goes on while the entry is written.
    detach(m_diagnostics->log(DiagnosticEvent::now(level, category, std::move(message), std::move(context))));
}

} // namespace varnulo
