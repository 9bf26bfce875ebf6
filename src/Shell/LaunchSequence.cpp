/*
 * Runs the application start in two phases: applicationDidFinishLaunching does the synchronous
 * setup and then detaches runLaunchSequence, which awaits its steps one after another. After each
 * await the task checks a QPointer to itself and the m_stopped flag that stop sets, so destruction
 * or termination ends it at the next step. m_launchTaskRunning is cleared by a guard object
 * whenever the task's frame ends. m_launchSequenceFinished is set after a configuration failure,
 * after onboarding is shown, or once captureAndStartMonitoring returns, but never on a stop.
 */
#include "Shell/LaunchSequence.h"

#include "Shell/DesktopNotice.h"
#include "Support/Detach.h"
#include "Support/Error.h"

#include <QGuiApplication>

namespace varnulo {

namespace {

// At each launch, log entries older than the current UTC time minus this many seconds are pruned.
constexpr qint64 diagnosticsRetentionSeconds = 604800;

} // namespace

LaunchSequence::LaunchSequence(const AppPlatform& platform, ShellStores stores, AutomationMachinery& machinery,
                               CrashReporting& crashReporting, ActivationPolicyCoordinator& activationPolicy,
                               OnboardingDemoSettings& demoSettings, DesktopMonitorLoop& loop, WindowRouter& windows,
                               MenuCommands& commands)
    : m_platform(platform)
    , m_stores(std::move(stores))
    , m_machinery(machinery)
    , m_crashReporting(crashReporting)
    , m_activationPolicy(activationPolicy)
    , m_demoSettings(demoSettings)
    , m_loop(loop)
    , m_windows(windows)
    , m_commands(commands)
{
}

bool LaunchSequence::isRunningForPreviews(const QProcessEnvironment& environment)
{
    // True only when either variable equals exactly "1"; an unset or empty value, or any other
    // value, launches normally.
    return environment.value(QStringLiteral("XCODE_RUNNING_FOR_PREVIEWS")) == QStringLiteral("1")
           || environment.value(QStringLiteral("XCODE_RUNNING_FOR_PLAYGROUNDS")) == QStringLiteral("1");
}

void LaunchSequence::applyCrashReportingSetting(CrashReporting& crashReporting, bool enabled)
{
    // Enabling always calls startCrashReporting. Disabling closes the reporter only if it was
    // started, so turning off one that never started does nothing.
    if (enabled) {
        crashReporting.startCrashReporting(true);
    } else if (crashReporting.crashReportingStarted()) {
        crashReporting.close();
    }
}

void LaunchSequence::applicationDidFinishLaunching(const QProcessEnvironment& environment)
{
    // A termination that came first (a signal before the event loop turned) launches nothing.
    if (m_stopped || isRunningForPreviews(environment)) {
        return;
    }
    // Crash reporting follows the stored setting at once; runLaunchSequence applies the setting
    // again after the settings file has settled.
    m_crashReporting.startCrashReporting(m_stores.userSettings()->loadSettings().crashReportingEnabled);
    m_activationPolicy.applyPolicy(ActivationPolicy::accessory);
    // Every window (settings, onboarding, diagnostics) and the task bar show the application icon.
    if (m_platform.symbolImages) {
        // If there is no image provider or no such asset, the platform's default icon stays.
        if (const std::optional<QIcon> icon = m_platform.symbolImages->assetImage(QStringLiteral("AppIcon"))) {
            QGuiApplication::setWindowIcon(*icon);
        }
    }

    // The machinery is built before the menu is installed, because installStatusMenu reads the
    // coordinator and the monitor from it at install time.
    m_machinery.build(m_platform, m_stores);
    m_commands.installStatusMenu();
    m_commands.installWindowShortcuts();
    // The launch task runs on its own: this method returns without waiting for the prune, the
    // configuration load or the capture.
    detach(runLaunchSequence());
}

void LaunchSequence::stop()
{
    // This only sets a flag. The task sees it at its next check, and a later
    // applicationDidFinishLaunching returns at once.
    m_stopped = true;
}

void LaunchSequence::reportToolsProblem()
{
    // A fallback note is logged as a warning only; no notice is shown for it.
    if (m_platform.toolsFallbackNote) {
        detach(m_stores.log(DiagnosticLevel::warning, DiagnosticCategory::app,
                            QStringLiteral("Stand-in tools run without their links."),
                            ShellStores::singleContext(QStringLiteral("error"), *m_platform.toolsFallbackNote)));
    }
    if (!m_platform.toolsUnavailableReason) {
        return;
    }
    // Every built-in behaviour fails until the next start: the log alone would leave that unseen.
    detach(m_stores.log(DiagnosticLevel::error, DiagnosticCategory::app,
                        QStringLiteral("Stand-in tools are unavailable."),
                        ShellStores::singleContext(QStringLiteral("error"), *m_platform.toolsUnavailableReason)));
    // With no notification center factory, post receives null and shows nothing, but the error
    // entry above is still written.
    detach(DesktopNotice::post(m_platform.makeNotificationCenter ? m_platform.makeNotificationCenter() : nullptr,
                               QStringLiteral("varnulo-stand-in-tools"),
                               QStringLiteral("Varnulo cannot change system settings"), *m_platform.toolsUnavailableReason));
}

void LaunchSequence::markLaunchFinished(const QPointer<LaunchSequence>& self)
{
    // The launch object may be destroyed before the task ends; in that case no flag is written.
    if (self) {
        self->m_launchSequenceFinished = true;
    }
}

QCoro::Task<> LaunchSequence::runLaunchSequence()
{
    // Watches this object across awaits: every step after an await checks it before touching
    // members.
    QPointer<LaunchSequence> self(this);
    // Termination writes its entry only once the launch has stopped.
    m_launchTaskRunning = true;
    // The guard's destructor runs on every exit from the coroutine, including each early
    // co_return, and clears m_launchTaskRunning unless the object is already gone.
    struct Running {
        QPointer<LaunchSequence> launch;
        ~Running()
        {
            if (launch) {
                launch->m_launchTaskRunning = false;
            }
        }
    } running{self};
    // A termination stops the launch at its next step: nothing is captured or saved after it.
    const auto stopped = [&self] { return !self || self->m_stopped; };
    // The launch task keeps the machinery it drives alive until it ends.
    auto logger = m_stores.logger();
    // Shared copies are held so that these stores, the scheduler and the coordinator outlive the
    // awaits even if the shell releases them.
    auto configurationStore = m_stores.configuration();
    auto settingsStore = m_stores.userSettings();
    auto scheduler = m_machinery.ruleScheduler();
    auto coordinator = m_machinery.spaceInventoryCoordinator();
    const QString version = shortVersionString();

    co_await logger->prune(QDateTime::currentDateTimeUtc().addSecs(-diagnosticsRetentionSeconds));
    // Only destruction ends the task here; a stop still lets the launch entry be written.
    if (!self) {
        co_return;
    }
    // Logged also when termination came meanwhile: it did launch, and the entry still goes first.
    co_await m_stores.log(DiagnosticLevel::info, DiagnosticCategory::app, QStringLiteral("Varnulo launched."),
                          ShellStores::singleContext(QStringLiteral("version"), version));
    if (stopped()) {
        co_return;
    }
    // Not awaited: the log entries and the notice it starts are detached.
    reportToolsProblem();
    // Before anything else may change the same settings, also once onboarding is complete.
    co_await m_demoSettings.restoreLeftoverDemoSettings();
    if (stopped()) {
        co_return;
    }

    const std::optional<AppConfiguration> configuration = co_await loadLaunchConfiguration();
    if (stopped()) {
        co_return;
    }
    // The failure has already been logged and shown in the menu. The launch counts as finished,
    // with neither onboarding nor monitoring.
    if (!configuration) {
        markLaunchFinished(self);
        co_return;
    }

    // Onboarding and the pause are decided here once: a settings file that another program is
    // writing right now is read once it has settled.
    co_await settingsStore->settled();
    if (stopped()) {
        co_return;
    }
    const UserSettings settings = settingsStore->loadSettings();
    // Applied again because the first read may have happened while another program was still
    // writing the file.
    applyCrashReportingSetting(m_crashReporting, settings.crashReportingEnabled);
    // The scheduler and the coordinator can each be null; their steps are skipped but the launch
    // goes on.
    if (scheduler) {
        scheduler->setPaused(settings.automationPaused);
    }
    m_loop.updateStatusMenu(*configuration, settings);
    if (coordinator) {
        coordinator->startPeriodicRefresh();
        coordinator->requestRefresh(InventoryRefreshReason::appLaunch);
    }

    // Onboarding is shown when it is not complete, and also when there is no coordinator, because
    // captureAndStartMonitoring dereferences one.
    if (!settings.onboardingCompleted || !coordinator) {
        m_windows.showOnboardingWindow();
        markLaunchFinished(self);
        co_return;
    }

    // Awaited so that the finished flag is set only after the capture and the monitor start have
    // been tried.
    co_await captureAndStartMonitoring();
    markLaunchFinished(self);
}

QCoro::Task<std::optional<AppConfiguration>> LaunchSequence::loadLaunchConfiguration()
{
    QPointer<LaunchSequence> self(this);
    auto configurationStore = m_stores.configuration();
    auto settingsStore = m_stores.userSettings();
    auto coordinator = m_machinery.spaceInventoryCoordinator();
    std::optional<AppConfiguration> configuration;
    std::optional<QString> loadError;
    // A load that throws leaves the error text in loadError. A load that returns an empty result
    // without throwing logs an empty error string.
    try {
        configuration = co_await configurationStore->loadConfiguration();
    } catch (...) {
        loadError = describeCurrentException();
    }
    // After a stop nothing is logged or shown, and the caller sees no configuration.
    if (!self || self->m_stopped) {
        co_return std::nullopt;
    }
    if (!configuration) {
        const QString error = loadError.value_or(QString());
        co_await self->m_stores.log(DiagnosticLevel::error, DiagnosticCategory::storage,
                                    QStringLiteral("Failed to load configuration."),
                                    ShellStores::singleContext(QStringLiteral("error"), error));
        // Checked again because the object may be destroyed while the log entry is written.
        if (self) {
            // The user finds the cause in the menu, and the periodic refresh keeps trying the file.
            self->m_loop.showConfigurationLoadFailure(error, settingsStore->loadSettings());
            if (coordinator) {
                coordinator->startPeriodicRefresh();
            }
        }
        co_return std::nullopt;
    }

    // The events are taken out of the stores, so they are handed on only once. Their notices start
    // detached before the same events are logged.
    ShellStores::ConfigurationFileEvents events = self->m_stores.takeConfigurationFileEvents();
    DesktopNotice::postConfigurationFiles(self->m_platform.makeNotificationCenter, events.setAside, events.keptCopies);
    co_await self->m_stores.logConfigurationFileEvents(std::move(events));
    co_return configuration;
}

QCoro::Task<> LaunchSequence::captureAndStartMonitoring()
{
    QPointer<LaunchSequence> self(this);
    auto scheduler = m_machinery.ruleScheduler();
    auto coordinator = m_machinery.spaceInventoryCoordinator();
    auto monitor = m_machinery.spaceMonitor();
    // Dereferences the coordinator without a check; runLaunchSequence calls this only when one
    // exists.
    const SpaceInventoryCaptureResult result = co_await coordinator->refresh(InventoryRefreshReason::appLaunch);
    if (!self || m_stopped) {
        co_return;
    }
    m_loop.recordInventoryCaptureResult(result);
    // The configuration is loaded again after the capture, and a failure here is only logged.
    const std::optional<AppConfiguration> configuration =
        co_await m_stores.loadConfigurationOrLog(QStringLiteral("Failed to load configuration."));
    if (!self || m_stopped || !configuration) {
        co_return;
    }
    m_loop.updateStatusMenu(*configuration, std::nullopt);
    m_loop.startSpaceMonitorIfNeeded(monitor, scheduler, result);
    // If the monitor did not start, for example because the capture gave no snapshot, captures are
    // retried.
    if (!m_loop.monitorStarted()) {
        // The window manager may not be up yet: keep capturing until a capture gives a snapshot.
        m_loop.startFirstCaptureRetry();
    }
}

QString LaunchSequence::shortVersionString() const
{
    const std::optional<QVariant> value = m_platform.information->value(QStringLiteral("CFBundleShortVersionString"));
    // Only a string-typed value is used; a missing value or any other type gives "unknown".
    if (value && value->typeId() == QMetaType::QString) {
        return value->toString();
    }
    return QStringLiteral("unknown");
}

} // namespace varnulo
