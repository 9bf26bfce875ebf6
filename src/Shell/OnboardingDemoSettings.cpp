/*
 * Keeps the onboarding Space demo and the record of settings it still owes. demo() builds the
 * controller lazily, with its own inventory source, monitor and pipelines that all run through
 * m_demoRunner, and ties the application's aboutToQuit to stopDemoAtQuit. At launch,
 * restoreLeftoverDemoSettings reads the state file in a background task and puts back what an
 * earlier run owed once it holds the change lock, telling the user when it cannot.
 * restoreDemoSettingsWithoutEventLoop is the blocking path for an exit without the event loop.
 * isRestoringDemoSettings and workEnded let termination wait for the launch restore and the stop
 * at quit.
 */
#include "Shell/OnboardingDemoSettings.h"

#include "Automation/ActionPipeline.h"
#include "Automation/ProcessRunner.h"
#include "Onboarding/OnboardingSpaceDemoInventorySource.h"
#include "Onboarding/OnboardingSpaceDemoRestoreOutcome.h"
#include "Shell/DesktopNotice.h"
#include "SpaceInventory/SpaceMonitor.h"
#include "Support/CancellableSleep.h"
#include "Support/Detach.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace varnulo {

OnboardingDemoSettings::OnboardingDemoSettings(const AppPlatform& platform, std::shared_ptr<DiagnosticsLogger> logger,
                                               std::function<bool()> otherChangesRunning)
    : m_platform(platform)
    , m_logger(std::move(logger))
    , m_otherChangesRunning(std::move(otherChangesRunning))
{
}

OnboardingDemoSettings::~OnboardingDemoSettings() = default;

// Example: with logsDirectory "/a/state/Logs", cleanPath folds the ".." and gives
// "/a/state/OnboardingSpaceDemoState.json".
QString OnboardingDemoSettings::statePath() const
{
    // Beside the Logs folder, in the application's own state folder.
    return QDir::cleanPath(m_platform.logsDirectory + QStringLiteral("/../OnboardingSpaceDemoState.json"));
}

// Each call gives a new manager with its own pipeline, but both run through m_demoRunner, so their
// processes count as the demo's own.
std::shared_ptr<OnboardingSpaceDemoSystemStateManager> OnboardingDemoSettings::makeSystemStateManager() const
{
    return std::make_shared<OnboardingSpaceDemoSystemStateManager>(
        m_demoRunner, std::make_shared<ActionPipeline>(m_demoRunner, m_platform.toolPaths, m_platform.expandTilde),
        m_platform.toolPaths);
}

std::shared_ptr<OnboardingSpaceDemoController> OnboardingDemoSettings::demo()
{
    // Later calls return the same controller, so the quit connection below is made only once.
    if (m_demo) {
        return m_demo;
    }
    // A platform without an inventory factory hands the source a null service.
    std::shared_ptr<SpaceInventoryProviding> service =
        m_platform.makeInventoryService ? m_platform.makeInventoryService() : nullptr;
    auto source = std::make_shared<OnboardingSpaceDemoInventorySource>(service, m_logger);
    auto monitor = std::make_shared<SpaceMonitor>(source, m_logger, ActiveDesktopResolver{},
                                                  m_platform.makeActiveSpaceNotifications(),
                                                  m_platform.makeScreenParameterNotifications());
    // ownChangesRunning counts only terminations pending on m_demoRunner, which keeps the demo's
    // leftover processes apart from a rule run's (otherChangesRunning); the lambda holds its own
    // reference to the runner.
    m_demo = std::make_shared<OnboardingSpaceDemoController>(
        source, monitor, std::make_shared<ActionPipeline>(m_demoRunner, m_platform.toolPaths, m_platform.expandTilde),
        makeSystemStateManager(), m_logger, OnboardingSpaceDemoStateFile(statePath()),
        OnboardingSpaceDemoController::Exclusion{
            .lock = m_platform.changeLock,
            .otherChangesRunning = m_otherChangesRunning,
            .ownChangesRunning = [runner = m_demoRunner] { return runner->pendingTerminationsOfThisRunner() > 0; }});

    // Quitting during the demo puts the settings back before the process goes: termination
    // waits for this stop.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // With this object as context, the connection is dropped when this object is destroyed.
        connect(application, &QCoreApplication::aboutToQuit, this, &OnboardingDemoSettings::stopDemoAtQuit);
    }
    return m_demo;
}

void OnboardingDemoSettings::stopDemoAtQuit()
{
    // m_stopAtQuit is filled at most once, so a second call (aboutToQuit after
    // applicationWillTerminate, or the reverse) starts no second stop; a demo that owes nothing is
    // not stopped.
    if (!m_stopAtQuit && demoOwesSettings()) {
        // The task keeps its own reference to the demo for as long as stop() runs.
        m_stopAtQuit.emplace([demo = m_demo](std::stop_token) -> QCoro::Task<> { co_await demo->stop(); });
    }
}

bool OnboardingDemoSettings::demoOwesSettings() const
{
    // False before demo() was first called, since there is no demo to owe anything.
    return m_demo && (m_demo->isRunning() || m_demo->holdsRestoreState() || m_demo->isRestoring());
}

QCoro::Task<> OnboardingDemoSettings::restoreLeftoverDemoSettings()
{
    const OnboardingSpaceDemoStateFile stateFile(statePath());
    // An unreadable file is set aside and logged, never dropped unseen.
    const OnboardingSpaceDemoSystemState owed = stateFile.loadOrSetAside(m_logger);
    // Nothing owed: the file is removed so that no later launch reads it again.
    if (owed.isEmpty()) {
        stateFile.remove();
        co_return;
    }
    // These locals are captured by value below, so the task does not reach into this object.
    std::shared_ptr<OnboardingSpaceDemoSystemStateManager> manager = makeSystemStateManager();
    std::shared_ptr<DiagnosticsLogging> logger = m_logger;
    std::shared_ptr<UserNotificationCentering> center =
        m_platform.makeNotificationCenter ? m_platform.makeNotificationCenter() : nullptr;
    const OnboardingSpaceDemoSystemState state = owed;
    std::shared_ptr<SystemSettingsChangeLocking> lock = m_platform.changeLock;
    // Stored so that isRestoringDemoSettings and workEnded see the task while it runs.
    m_leftoverRestore = std::make_shared<TaskHandle>(
        [manager, state, stateFile, logger, center, lock](std::stop_token) -> QCoro::Task<> {
            // Only the one changer puts settings back; another one is given a moment to finish.
            SystemSettingsChangeLocking::Attempt changer;
            QDeadlineTimer patience(changerWaitAtLaunch);
            // Polls tryHold every 100 ms until it holds or changerWaitAtLaunch passes, about 30
            // tries for 3000 ms. The sleep gets a fresh stop_token, so it is never cut short; with
            // no lock the loop does not run at all.
            while (lock && !(changer = lock->tryHold()).hold && !patience.hasExpired()) {
                co_await sleepFor(std::chrono::milliseconds(100), std::stop_token());
            }
            // Without a lock the restore goes ahead; with a lock held elsewhere nothing is
            // changed, so the state file stays for the next launch.
            if (lock && !changer.hold) {
                const QString body = QStringLiteral("Previous system settings could not be restored because %1. Set them "
                                                    "back to %2; Varnulo tries again at its next launch.")
                                         .arg(changer.refusal, OnboardingSpaceDemoRestoreOutcome::describe(state));
                if (logger) {
                    detach(logger->log(DiagnosticEvent::now(
                        DiagnosticLevel::warning, DiagnosticCategory::app,
                        QStringLiteral("Onboarding Spaces demo could not restore previous system settings."),
                        {{QStringLiteral("source"), QStringLiteral("onboardingSpaceDemo")},
                         {QStringLiteral("reason"), changer.refusal},
                         {QStringLiteral("settingsToRestore"), OnboardingSpaceDemoRestoreOutcome::describe(state)},
                         {QStringLiteral("stateFile"), stateFile.path()}})));
                }
                co_await DesktopNotice::post(center, QStringLiteral("varnulo-onboarding-restore"),
                                             QStringLiteral("Varnulo could not restore your system settings"), body);
                co_return;
            }
            const OnboardingSpaceDemoRestoreOutcome outcome =
                co_await OnboardingSpaceDemoRestoreOutcome::restore(manager, state, stateFile, logger);
            // Only a failed outcome posts a notice, with the outcome's own message.
            if (outcome.succeeded()) {
                co_return;
            }
            co_await DesktopNotice::post(center, QStringLiteral("varnulo-onboarding-restore"),
                                         QStringLiteral("Varnulo could not restore your system settings"),
                                         outcome.userMessage());
        });
    // The local copy keeps the handle alive across the await even if m_leftoverRestore is replaced
    // by a later call.
    std::shared_ptr<TaskHandle> restoring = m_leftoverRestore;
    co_await restoring->finished();
}

void OnboardingDemoSettings::restoreDemoSettingsWithoutEventLoop()
{
    const QFileInfo stateFile(statePath());
    // exists() follows links, so isSymLink also catches a link that points nowhere; only with
    // nothing owed and no file at all is there nothing to do.
    if (!demoOwesSettings() && !stateFile.exists() && !stateFile.isSymLink()) {
        return;
    }
    // A set still running (the demo's apply) ends first, with everything it started in its
    // process group, so that none of it lands after the restore.
    const bool groupsEnded = ProcessRunner::endEveryGroupWithoutEventLoop();
    // Waits up to 10000 ms, in 20 ms sleeps that block the thread, for the platform's live
    // children to reach zero; a platform without liveChildCount skips the wait.
    QElapsedTimer waited;
    waited.start();
    while (m_platform.liveChildCount && m_platform.liveChildCount() > 0 && waited.elapsed() < 10000) {
        QThread::msleep(20);
    }
    if (!groupsEnded) {
        // What is owed stays in the file: the next launch puts it back.
        detach(m_logger->log(DiagnosticEvent::now(
            DiagnosticLevel::error, DiagnosticCategory::app,
            QStringLiteral("Onboarding Spaces demo settings were not put back before exit."),
            {{QStringLiteral("source"), QStringLiteral("onboardingSpaceDemo")},
             {QStringLiteral("reason"), QStringLiteral("a change it started could not be ended")},
             {QStringLiteral("stateFile"), statePath()}})));
        return;
    }
    // A built demo restores through its own controller.
    if (m_demo) {
        m_demo->restoreWithoutEventLoop();
        return;
    }
    // No demo yet, but the launch's restore of what the file holds may have been cut short. Only
    // the one changer puts anything back (the launch's restore holds it, if it still runs).
    const SystemSettingsChangeLocking::Attempt changer =
        m_platform.changeLock ? m_platform.changeLock->tryHold() : SystemSettingsChangeLocking::Attempt{};
    if (m_platform.changeLock && !changer.hold) {
        return;
    }
    OnboardingSpaceDemoRestoreOutcome::restoreWithoutEventLoop(makeSystemStateManager(), {},
                                                               OnboardingSpaceDemoStateFile(statePath()), m_logger);
}

bool OnboardingDemoSettings::isRestoringDemoSettings() const
{
    // True while the launch's restore task runs or the built demo is restoring.
    return (m_leftoverRestore && m_leftoverRestore->isRunning()) || (m_demo && m_demo->isRestoring());
}

bool OnboardingDemoSettings::workEnded() const
{
    // A handle never created counts as ended.
    return !(m_leftoverRestore && m_leftoverRestore->isRunning()) && !(m_stopAtQuit && m_stopAtQuit->isRunning());
}

} // namespace varnulo
