#include "Shell/Termination.h"

#include "Automation/ProcessRunner.h"
#include "Onboarding/OnboardingSpaceDemoRestoreOutcome.h"
#include "Support/Detach.h"
#include "Support/EventLoopPost.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace varnulo {

Termination::Termination(const AutomationMachinery& machinery, LaunchSequence& launch, DesktopMonitorLoop& loop,
                         WindowRouter& windows, OnboardingDemoSettings& demoSettings,
                         std::shared_ptr<DiagnosticsLogger> logger, std::function<int()> liveChildCount)
    : m_machinery(machinery)
    , m_launch(launch)
    , m_loop(loop)
    , m_windows(windows)
    , m_demoSettings(demoSettings)
    , m_logger(std::move(logger))
    , m_liveChildCount(std::move(liveChildCount))
{
}

void Termination::applicationWillTerminate()
{
    // From here on the launch stops at its next step.
    m_launch.stop();
    if (m_machinery.ruleScheduler()) {
        m_machinery.ruleScheduler()->cancelCurrentRun(RuleRunCancellationReason::appTerminating);
    }
    m_windows.stopTestRuns();
    m_loop.stop();
    if (m_machinery.spaceInventoryCoordinator()) {
        m_machinery.spaceInventoryCoordinator()->stop();
    }
    // As on a quit of the event loop, which is not how every way out comes (the display gone).
    m_demoSettings.stopDemoAtQuit();
    // A restore of the demo's settings is not cancelled: settings half put back are worse than a
    // later exit. "Varnulo terminated." is written by settleAfterTermination, once the runs
    // cancelled above have written their own last entries.
}

bool Termination::workEnded() const
{
    return m_loop.workEnded() && m_demoSettings.workEnded() && !m_launch.isLaunchTaskRunning()
           && m_windows.testRunsEnded()
           && (!m_machinery.ruleScheduler() || m_machinery.ruleScheduler()->runsInProgress() == 0)
           && (!m_machinery.spaceInventoryCoordinator()
               || m_machinery.spaceInventoryCoordinator()->refreshesInProgress() == 0);
}

void Termination::logTermination()
{
    if (std::exchange(m_terminationEntryHanded, true)) {
        return;
    }
    detach([](QPointer<Termination> self, std::shared_ptr<DiagnosticsLogger> logger) -> QCoro::Task<> {
        DiagnosticEvent event =
            DiagnosticEvent::now(DiagnosticLevel::info, DiagnosticCategory::app, QStringLiteral("Varnulo terminated."));
        // The last line of the run: an entry handed in later is dropped.
        co_await logger->logLast(std::move(event));
        if (self) {
            self->m_terminationLogged = true;
        }
    }(this, m_logger));
}

bool Termination::settleAfterTermination(std::chrono::milliseconds bound)
{
    // Work posted by the cancellations (ending tasks resume on a later turn) runs before this marker.
    auto turnPassed = std::make_shared<bool>(false);
    postToNextTurn([turnPassed] { *turnPassed = true; });
    const auto settled = [this, turnPassed] {
        if (!*turnPassed) {
            return false;
        }
        if (workEnded()) {
            logTermination();
        }
        // A group's escalation (SIGTERM, grace period, SIGKILL) runs to its end, also for members
        // that outlive the group's leader.
        return m_terminationLogged && workEnded() && (!m_liveChildCount || m_liveChildCount() == 0)
               && ProcessRunner::pendingTerminationCount() == 0;
    };
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QElapsedTimer elapsed;
    elapsed.start();
    const std::chrono::milliseconds restoreBound = OnboardingSpaceDemoRestoreOutcome::longestRestore();
    // What waits behind a restore (the launch's next step, the entries) gets a moment after it.
    constexpr std::chrono::milliseconds afterRestore{250};
    std::chrono::milliseconds deadline = bound;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        const std::chrono::milliseconds waited(elapsed.elapsed());
        if (m_demoSettings.isRestoringDemoSettings() && waited < restoreBound) {
            deadline = std::max(deadline, waited + afterRestore);
        }
        if (settled() || waited >= deadline) {
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    if (settled()) {
        return true;
    }
    // Out of time: the entry still goes last. The logger writes it before it is destroyed, which
    // a process ended from inside its event loop (the display gone) never does: wait for the
    // write a little.
    logTermination();
    ProcessRunner::killPendingTerminations();
    QEventLoop written;
    QTimer writePoll;
    writePoll.setInterval(10);
    elapsed.restart();
    QObject::connect(&writePoll, &QTimer::timeout, &written, [&] {
        if (m_terminationLogged || elapsed.elapsed() >= 1000) {
            written.quit();
        }
    });
    writePoll.start();
    written.exec();
    return false;
}

} // namespace varnulo
