#pragma once

#include "Automation/ActionResult.h"
#include "Diagnostics/DiagnosticsLogging.h"
#include "Onboarding/OnboardingSpaceDemoStateFile.h"
#include "Onboarding/OnboardingSpaceDemoSystemState.h"
#include "Onboarding/OnboardingSpaceDemoSystemStateManaging.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace varnulo {

// What one restore of the demo's captured settings put back and what it left: a setting counts as
// back only when its action succeeded, which for a built-in action means it read back at its
// value; every other one keeps the value it must go back to.
class OnboardingSpaceDemoRestoreOutcome {
public:
    // The longest a restore can take by the process runner's own limits: a cancelled apply let
    // go, then each behaviour's runs (a System Events set and read, or the Stage Manager script
    // and one defaults read), each up to its time-out plus the runner's termination.
    static std::chrono::milliseconds longestRestore();

    OnboardingSpaceDemoRestoreOutcome(const OnboardingSpaceDemoSystemState& state, QList<ActionResult> results);

    // Puts `state` back with `manager`. The state file goes only once every setting is back; the
    // outcome is logged either way, naming each setting still to restore and its value.
    static QCoro::Task<OnboardingSpaceDemoRestoreOutcome> restore(
        std::shared_ptr<OnboardingSpaceDemoSystemStateManaging> manager, OnboardingSpaceDemoSystemState state,
        std::optional<OnboardingSpaceDemoStateFile> stateFile, std::shared_ptr<DiagnosticsLogging> diagnostics);
    // The same with blocking runs, for a process that ends without its event loop: what `held`
    // owes and, for the settings it does not name, what the state file owes (a restore that was
    // still running holds nothing in hand).
    static OnboardingSpaceDemoRestoreOutcome restoreWithoutEventLoop(
        const std::shared_ptr<OnboardingSpaceDemoSystemStateManaging>& manager, const OnboardingSpaceDemoSystemState& held,
        const std::optional<OnboardingSpaceDemoStateFile>& stateFile, const std::shared_ptr<DiagnosticsLogging>& diagnostics);

    bool succeeded() const { return m_unrestored.isEmpty(); }
    // Only the settings still to put back.
    const OnboardingSpaceDemoSystemState& unrestored() const { return m_unrestored; }
    const QList<ActionResult>& results() const { return m_results; }
    qsizetype failedActionCount() const;

    // The alert's text when something was not put back.
    QString userMessage() const;

    // Each present setting and its value, e.g. "Dock: hidden, Dark Mode: on".
    static QString describe(const OnboardingSpaceDemoSystemState& state);

private:
    // Keeps the file to what is still owed, or removes it, and logs the outcome.
    void record(const std::optional<OnboardingSpaceDemoStateFile>& stateFile,
                const std::shared_ptr<DiagnosticsLogging>& diagnostics) const;

    OnboardingSpaceDemoSystemState m_unrestored;
    QList<ActionResult> m_results;
};

} // namespace varnulo
