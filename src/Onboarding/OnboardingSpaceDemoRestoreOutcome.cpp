/*
 * Turns one restore run's action results into the set of settings still owed, and persists that.
 * The async restore and the blocking restoreWithoutEventLoop both run the manager, wrap its
 * results in an outcome, and then call record. record removes the state file when every setting is
 * back, or rewrites the file with only the unrestored values, and logs either way. describe and
 * userMessage turn states and failures into text, and longestRestore bounds a restore's duration
 * by the process runner's limits.
 */
#include "Onboarding/OnboardingSpaceDemoRestoreOutcome.h"

#include "Automation/BuiltInBehaviours.h"
#include "Automation/ProcessRunner.h"
#include "Automation/StageManagerDefaultsRead.h"
#include "Onboarding/OnboardingSpaceDemoController.h"
#include "Onboarding/OnboardingSpaceDemoSystemStateManager.h"
#include "Support/Detach.h"
#include "Support/Error.h"

#include <algorithm>

namespace varnulo {

namespace {

const QString demoSource = QStringLiteral("onboardingSpaceDemo");

// Parses the ID as a built-in type and checks that the system state can hold it. An unknown ID, or
// a behaviour without read and write paths, is not a setting action.
bool isSettingAction(const QString& actionID)
{
    const std::optional<BuiltInActionType> type = builtInActionTypeFromRawValue(actionID);
    return type && OnboardingSpaceDemoSystemState::holds(*type);
}

} // namespace

OnboardingSpaceDemoRestoreOutcome::OnboardingSpaceDemoRestoreOutcome(const OnboardingSpaceDemoSystemState& state,
                                                                     QList<ActionResult> results)
    : m_results(std::move(results))
{
    // A failure that names no setting could be any of them: all stay to be put back.
    const bool unattributedFailure = std::any_of(m_results.cbegin(), m_results.cend(), [](const ActionResult& result) {
        return isFailure(result.status) && !isSettingAction(result.actionID);
    });
    // Only settings with a captured value are considered. Example: the state holds Dock=true and
    // Dark Mode=false, Dock succeeds and Dark Mode times out, so only Dark Mode stays. If an extra
    // non-setting action also failed, both stay.
    for (const BuiltInActionType type : OnboardingSpaceDemoSystemState::behaviours()) {
        const std::optional<bool> value = state.value(type);
        if (!value) {
            continue;
        }
        const QString actionID = rawValue(type);
        // Takes the first result with this ID; any later result with the same ID is not looked at.
        const auto ran = std::find_if(m_results.cbegin(), m_results.cend(),
                                      [&](const ActionResult& result) { return result.actionID == actionID; });
        // No result, a skip or a cancellation is no read-back at the value either.
        const bool readBack = ran != m_results.cend() && ran->status == ActionStatus::success;
        if (!readBack || unattributedFailure) {
            m_unrestored.setValue(type, value);
        }
    }
}

std::chrono::milliseconds OnboardingSpaceDemoRestoreOutcome::longestRestore()
{
    using std::chrono::milliseconds;
    // One process run's worst case: its time-out in milliseconds plus the runner's termination and
    // kill grace periods. For example, a 2.5 s time-out gives 2500 ms plus both grace periods.
    const auto run = [](double timeoutSeconds) {
        return milliseconds(static_cast<qint64>(timeoutSeconds * 1000)) + ProcessRunner::terminationGracePeriod
            + ProcessRunner::killGracePeriod;
    };
    milliseconds longest = OnboardingSpaceDemoController::cancelledApplyBound;
    // Sums over every behaviour in the table, whatever state is being restored, so the bound
    // covers any state.
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::all()) {
        switch (behaviour.mechanism) {
        case BuiltInBehaviour::Mechanism::systemEventsProperty:
            longest += 2 * run(OnboardingSpaceDemoSystemStateManager::setTimeoutSeconds);
            break;
        case BuiltInBehaviour::Mechanism::stageManagerScript:
            longest += run(OnboardingSpaceDemoSystemStateManager::setTimeoutSeconds)
                + run(StageManagerDefaultsRead::defaultTimeoutSeconds);
            break;
        // Behaviours with no mechanism run nothing and add no time.
        case BuiltInBehaviour::Mechanism::unavailable:
            break;
        }
    }
    return longest;
}

qsizetype OnboardingSpaceDemoRestoreOutcome::failedActionCount() const
{
    // Counts each result that isFailure reports, whether or not its action is a setting.
    return std::count_if(m_results.cbegin(), m_results.cend(),
                         [](const ActionResult& result) { return isFailure(result.status); });
}

QString OnboardingSpaceDemoRestoreOutcome::describe(const OnboardingSpaceDemoSystemState& state)
{
    QStringList parts;
    // Follows behaviours() order, so the text is stable. Absent settings are left out, and an
    // empty state gives an empty string.
    for (const BuiltInActionType type : OnboardingSpaceDemoSystemState::behaviours()) {
        if (const std::optional<bool> value = state.value(type)) {
            const BuiltInBehaviour& behaviour = BuiltInBehaviours::of(type);
            parts.append(QStringLiteral("%1: %2").arg(behaviour.summaryName,
                                                      *value ? behaviour.summaryWhenTrue : behaviour.summaryWhenFalse));
        }
    }
    return parts.join(QStringLiteral(", "));
}

QString OnboardingSpaceDemoRestoreOutcome::userMessage() const
{
    QStringList reasons;
    for (const ActionResult& result : m_results) {
        if (isFailure(result.status)) {
            // An action without its own message falls back to "<name> failed."; the reasons follow
            // the fixed sentence, separated by spaces.
            reasons.append(result.userMessage.value_or(result.actionName + QStringLiteral(" failed.")));
        }
    }
    return QStringLiteral("Previous system settings could not be restored. Set them back to %1; Varnulo tries again "
                          "at its next launch. ")
               .arg(describe(m_unrestored))
        + reasons.join(QLatin1Char(' '));
}

QCoro::Task<OnboardingSpaceDemoRestoreOutcome> OnboardingSpaceDemoRestoreOutcome::restore(
    std::shared_ptr<OnboardingSpaceDemoSystemStateManaging> manager, OnboardingSpaceDemoSystemState state,
    std::optional<OnboardingSpaceDemoStateFile> stateFile, std::shared_ptr<DiagnosticsLogging> diagnostics)
{
    // The manager's run completes before the outcome is built, so the file and the log reflect the
    // finished results.
    OnboardingSpaceDemoRestoreOutcome outcome(state, co_await manager->restore(state));
    outcome.record(stateFile, diagnostics);
    co_return outcome;
}

OnboardingSpaceDemoRestoreOutcome OnboardingSpaceDemoRestoreOutcome::restoreWithoutEventLoop(
    const std::shared_ptr<OnboardingSpaceDemoSystemStateManaging>& manager, const OnboardingSpaceDemoSystemState& held,
    const std::optional<OnboardingSpaceDemoStateFile>& stateFile, const std::shared_ptr<DiagnosticsLogging>& diagnostics)
{
    // Values `held` has win, and the file fills in the rest. Example: held {Dock: true} over file
    // {Dock: false, Dark Mode: true} owes {Dock: true, Dark Mode: true}. An unusable file is moved
    // aside and contributes nothing.
    const OnboardingSpaceDemoSystemState owed =
        held.over(stateFile ? stateFile->loadOrSetAside(diagnostics) : OnboardingSpaceDemoSystemState{});
    // When nothing is owed, no process runs, record is not called, and the file and log are left
    // untouched. The outcome is a success with no results.
    if (owed.isEmpty()) {
        return OnboardingSpaceDemoRestoreOutcome(owed, {});
    }
    OnboardingSpaceDemoRestoreOutcome outcome(owed, manager->restoreWithoutEventLoop(owed));
    outcome.record(stateFile, diagnostics);
    return outcome;
}

void OnboardingSpaceDemoRestoreOutcome::record(const std::optional<OnboardingSpaceDemoStateFile>& stateFile,
                                               const std::shared_ptr<DiagnosticsLogging>& diagnostics) const
{
    QMap<QString, QString> context{{QStringLiteral("source"), demoSource},
                                   {QStringLiteral("actionCount"), QString::number(m_results.size())},
                                   {QStringLiteral("failedActionCount"), QString::number(failedActionCount())}};
    if (succeeded()) {
        if (stateFile) {
            stateFile->remove();
        }
    } else {
        // The record stays, narrowed to what is still to put back, for the next launch to retry.
        context.insert(QStringLiteral("settingsToRestore"), describe(m_unrestored));
        if (stateFile) {
            context.insert(QStringLiteral("stateFile"), stateFile->path());
            try {
                // A failed save is not rethrown. Its description goes into the log context, and
                // the outcome still stands.
                stateFile->save(m_unrestored);
            } catch (const Error& error) {
                context.insert(QStringLiteral("error"), error.description());
            }
        }
    }
    if (diagnostics) {
        const bool succeeded = this->succeeded();
        // The log task is passed to detach rather than awaited, because record is a plain function
        // and also runs on the blocking path.
        detach(diagnostics->log(DiagnosticEvent::now(
            succeeded ? DiagnosticLevel::info : DiagnosticLevel::warning, DiagnosticCategory::app,
            succeeded ? QStringLiteral("Onboarding Spaces demo restored previous system settings.")
                      : QStringLiteral("Onboarding Spaces demo could not restore previous system settings."),
            std::move(context))));
    }
}

} // namespace varnulo
