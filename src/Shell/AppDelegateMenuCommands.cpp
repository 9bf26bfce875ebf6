/*
 * Carries out the commands from the status menu and the settings window. These cover opening
 * settings or onboarding, pausing automation, refreshing status when the menu opens, applying the
 * current desktop's rules, and running action previews. Each coroutine holds a QPointer to the
 * delegate and checks it after every await. The services it uses are copied as shared pointers
 * first, so they stay alive across the suspensions. Previews are counted in m_testRunsInProgress
 * and receive the stop token that applicationWillTerminate fires.
 */
#include "Shell/AppDelegate.h"

#include "Support/ScopedCount.h"

#include "Automation/CustomActionProcess.h"
#include "Settings/DesktopSidebarRow.h"
#include "SpaceInventory/ActiveDesktopResolver.h"
#include "SpaceInventory/SpaceReconciler.h"
#include "Support/Detach.h"

#include <algorithm>

namespace varnulo {

namespace {

// 60000 ms is one minute. A snapshot older than this is captured again when the menu opens.
constexpr qint64 staleSnapshotMilliseconds = 60000;

} // namespace

// Wraps routeSettingsRequest in a detached coroutine that holds a QPointer, so a synchronous
// shortcut callback can start it.
void AppDelegate::preferencesMenuItemClicked()
{
    detach([](QPointer<AppDelegate> self) -> QCoro::Task<> {
        if (self) {
            co_await self->routeSettingsRequest();
        }
    }(this));
}

// Only queues a refresh; nothing is awaited.
void AppDelegate::refreshInventoryFromMenu()
{
    if (m_spaceInventoryCoordinator) {
        m_spaceInventoryCoordinator->requestRefresh(InventoryRefreshReason::manualRefresh);
    }
}

QCoro::Task<> AppDelegate::applyCurrentDesktopFromMenu()
{
    // The copy keeps the monitor alive across the await.
    std::shared_ptr<SpaceMonitor> monitor = m_spaceMonitor;
    if (monitor) {
        co_await monitor->requestManualApply();
    }
}

QCoro::Task<> AppDelegate::toggleAutomationPaused()
{
    QPointer<AppDelegate> self(this);
    // The value is toggled by load, modify and save, then read back. The scheduler and the log
    // entry follow what the store actually kept.
    UserSettings settings = m_userSettingsStore->loadSettings();
    settings.automationPaused = !settings.automationPaused;
    m_userSettingsStore->saveSettings(settings);
    const UserSettings saved = m_userSettingsStore->loadSettings();
    if (m_ruleScheduler) {
        m_ruleScheduler->setPaused(saved.automationPaused);
    }
    co_await refreshMenuStatus();
    // refreshMenuStatus suspended, so the delegate may be gone before the entry is logged.
    if (!self) {
        co_return;
    }
    co_await log(DiagnosticLevel::info, DiagnosticCategory::app,
                 saved.automationPaused ? QStringLiteral("Automation paused.") : QStringLiteral("Automation resumed."));
}

QCoro::Task<> AppDelegate::routeSettingsRequest()
{
    QPointer<AppDelegate> self(this);
    const std::optional<AppConfiguration> configuration = co_await loadConfigurationOrLog(
        m_configurationStore, m_diagnosticsLogger, QStringLiteral("Failed to route settings request."));
    if (!self) {
        co_return;
    }
    // An unreadable configuration file is a storage problem, not a reason to onboard again.
    (void)configuration;
    // The choice depends only on the stored onboarding flag. Settings open with no pane
    // preselected.
    if (m_userSettingsStore->loadSettings().onboardingCompleted) {
        showSettingsWindow(std::nullopt);
    } else {
        showOnboardingWindow();
    }
}

QCoro::Task<> AppDelegate::refreshStatusOnMenuOpen()
{
    QPointer<AppDelegate> self(this);
    co_await refreshMenuStatus();
    if (!self) {
        co_return;
    }
    auto coordinator = m_spaceInventoryCoordinator;
    if (!coordinator) {
        co_return;
    }
    const std::optional<SpaceInventorySnapshot> latest = coordinator->latestInventorySnapshot();
    // A snapshot is stale when there is none or it is older than 60000 ms. For one captured 90 s
    // ago, msecsTo gives 90000, so it is refreshed.
    const bool stale = !latest || latest->capturedAt.msecsTo(QDateTime::currentDateTimeUtc()) > staleSnapshotMilliseconds;
    if (!stale) {
        co_return;
    }
    const SpaceInventoryCaptureResult result = co_await coordinator->refresh(InventoryRefreshReason::manualRefresh);
    if (!self) {
        co_return;
    }
    recordInventoryCaptureResult(result);
    // The monitor is started from here only once onboarding is complete.
    if (m_userSettingsStore->loadSettings().onboardingCompleted) {
        startSpaceMonitorIfNeeded(m_spaceMonitor, m_ruleScheduler, result);
    }
    co_await refreshMenuStatus();
}

// Returns a user-facing reason while the monitor is missing or not started, and nullopt once
// automation runs.
std::optional<QString> AppDelegate::automationUnavailableReason() const
{
    // Before the monitor runs nobody reads a manual-apply request.
    if (!m_spaceMonitor || !m_monitorStarted) {
        return QStringLiteral("Automation is not running yet, so no rules can be applied now.");
    }
    return std::nullopt;
}

// Returns nullopt on success or when the delegate is gone; otherwise returns a message for the
// settings window. The checks run in order: automation is running, the configuration loads, the
// desktop still exists, the capture has a snapshot, the resolved Space is this desktop's, and the
// reconciler picks this desktop for that Space.
QCoro::Task<std::optional<QString>> AppDelegate::applyCurrentDesktopFromSettings(DesktopConfigurationID desktopID)
{
    const QPointer<AppDelegate> self(this);
    // This is checked before any await, so no capture is made while automation is down.
    if (std::optional<QString> reason = automationUnavailableReason()) {
        co_return reason;
    }
    const std::shared_ptr<SpaceMonitor> monitor = m_spaceMonitor;
    const std::shared_ptr<SpaceInventoryCoordinator> coordinator = m_spaceInventoryCoordinator;
    const std::shared_ptr<ConfigurationStore> store = m_configurationStore;
    const std::optional<AppConfiguration> configuration = co_await loadConfigurationOrLog(
        store, m_diagnosticsLogger, QStringLiteral("Failed to load configuration."));
    if (!self) {
        co_return std::nullopt;
    }
    if (!configuration) {
        co_return QStringLiteral("The configuration could not be loaded.");
    }
    const auto desktop = std::find_if(configuration->desktops.cbegin(), configuration->desktops.cend(),
                                      [&](const DesktopConfiguration& entry) { return entry.id == desktopID; });
    if (desktop == configuration->desktops.cend()) {
        co_return QStringLiteral("The Desktop no longer exists.");
    }
    const std::optional<SpaceUUID> expectedSpace = desktop->spaceUUID;
    const QString title = DesktopSidebarRow::titleFor(*desktop);
    // The window asked for this desktop; the Space may have changed since it looked.
    const SpaceInventoryCaptureResult capture = co_await coordinator->refresh(InventoryRefreshReason::manualApply);
    if (!self) {
        co_return std::nullopt;
    }
    if (!capture.snapshot()) {
        co_return QStringLiteral("The current Space could not be read: ") + capture.summaryMessage();
    }
    const ActiveDesktopResolution resolution = ActiveDesktopResolver().resolveManualApply(*capture.snapshot());
    // No resolved target, a desktop with no recorded Space, or a different Space all give the same
    // message.
    if (!resolution.target || !expectedSpace || resolution.target->spaceUUID != *expectedSpace) {
        co_return QStringLiteral("%1 is no longer the current Space; switch to it to apply its rules.").arg(title);
    }
    // Of desktops sharing a Space the scheduler runs the one the reconciler picks; an apply asked
    // for another would run someone else's rules.
    const DesktopConfiguration* applied = SpaceReconciler::desktopForSpace(configuration->desktops, *expectedSpace);
    if (!applied || applied->id != desktopID) {
        co_return QStringLiteral("%1 shares its Space with %2, whose rules apply there.")
            .arg(title, applied ? DesktopSidebarRow::titleFor(*applied) : QStringLiteral("another Desktop"));
    }
    // Success is reported once requestManualApply's await completes.
    co_await monitor->requestManualApply();
    co_return std::nullopt;
}

ActionResult AppDelegate::unavailableCustomActionPreviewResult(const CustomActionConfiguration& action)
{
    return customActionResultWithoutRun(action, ActionStatus::unavailable,
                                        QStringLiteral("Custom action preview is unavailable."));
}

QCoro::Task<ActionResult> AppDelegate::runCustomActionPreview(DesktopConfiguration desktop,
                                                              CustomActionConfiguration action)
{
    std::shared_ptr<CustomActionPreviewRunner> runner = m_customActionPreviewRunner;
    if (!runner) {
        co_return unavailableCustomActionPreviewResult(action);
    }
    // Counted until its last entry: termination waits for it.
    const ScopedCount inProgress(m_testRunsInProgress);
    // The token comes from m_testRunsStopSource, so applicationWillTerminate stops this run. The
    // count drops when the coroutine ends.
    co_return co_await runner->runPreview(std::move(desktop), std::move(action), m_testRunsStopSource.get_token());
}

QCoro::Task<QList<ActionResult>> AppDelegate::runDesktopPreview(DesktopConfiguration desktop)
{
    std::shared_ptr<DesktopActionPreviewRunner> runner = m_desktopActionPreviewRunner;
    if (!runner) {
        // Without a runner the result is an empty list rather than an error entry.
        co_return QList<ActionResult>{};
    }
    // Counted until its last entry: termination waits for it.
    const ScopedCount inProgress(m_testRunsInProgress);
    co_return co_await runner->runPreview(std::move(desktop), m_testRunsStopSource.get_token());
}

void AppDelegate::handleConfigurationChange(const AppConfiguration& configuration)
{
    // No settings are passed, so the menu update works from the configuration alone.
    updateStatusMenu(configuration, std::nullopt);
}

void AppDelegate::handleUserSettingsChange(const UserSettings& settings)
{
    // The crash setting applies at once. The menu update waits for a fresh configuration load,
    // with the settings copied into the coroutine by value.
    applyCrashReportingSetting(settings.crashReportingEnabled);
    detach([](QPointer<AppDelegate> self, UserSettings settings) -> QCoro::Task<> {
        if (!self) {
            co_return;
        }
        const std::optional<AppConfiguration> configuration = co_await loadConfigurationOrLog(
            self->m_configurationStore, self->m_diagnosticsLogger, QStringLiteral("Failed to refresh menu status."));
        if (self && configuration) {
            self->updateStatusMenu(*configuration, settings);
        }
    }(this, settings));
}

} // namespace varnulo
