/*
 * Connects the status menu and the window shortcuts to the shell's actions. installStatusMenu
 * hands the loop a StatusMenuController built with six callbacks. Each callback holds only weak
 * references, a QPointer to this object and weak_ptrs to the coordinator and the monitor, so a
 * click after teardown does nothing. The asynchronous actions run detached. They go through the
 * shared stores, the loop and the window router, and after each await they check the QPointer
 * again before touching members.
 */
#include "Shell/MenuCommands.h"

#include "Support/Detach.h"

#include <QCoreApplication>

namespace varnulo {

namespace {

// When the menu opens, a snapshot older than this many milliseconds counts as stale.
constexpr qint64 staleSnapshotMilliseconds = 60000;

} // namespace

MenuCommands::MenuCommands(std::function<std::unique_ptr<StatusItem>()> makeStatusItem,
                           std::shared_ptr<SymbolImageProviding> symbolImages, ShellStores stores,
                           const AutomationMachinery& machinery, DesktopMonitorLoop& loop, WindowRouter& windows)
    : m_makeStatusItem(std::move(makeStatusItem))
    , m_symbolImages(std::move(symbolImages))
    , m_stores(std::move(stores))
    , m_machinery(machinery)
    , m_loop(loop)
    , m_windows(windows)
{
}

MenuCommands::~MenuCommands() = default;

void MenuCommands::installStatusMenu()
{
    const QPointer<MenuCommands> weakSelf(this);
    // These weak pointers are taken at install time, so a coordinator or monitor created later is
    // not seen by these callbacks.
    const std::weak_ptr<SpaceInventoryCoordinator> weakCoordinator = m_machinery.spaceInventoryCoordinator();
    const std::weak_ptr<SpaceMonitor> weakMonitor = m_machinery.spaceMonitor();
    m_loop.setStatusMenu(std::make_unique<StatusMenuController>(
        m_makeStatusItem(), m_symbolImages,
        [weakCoordinator] {
            if (auto strong = weakCoordinator.lock()) {
                strong->requestRefresh(InventoryRefreshReason::manualRefresh);
            }
        },
        [weakSelf, weakMonitor] {
            // The coroutine takes its captures as parameters so they live in its frame, not in the
            // temporary lambda that is destroyed once the full expression ends.
            detach([](QPointer<MenuCommands> self, std::weak_ptr<SpaceMonitor> monitor) -> QCoro::Task<> {
                // The locked monitor serves only as a check; applyCurrentDesktopFromMenu fetches
                // its own shared pointer from the machinery.
                if (self && monitor.lock()) {
                    co_await self->applyCurrentDesktopFromMenu();
                }
            }(weakSelf, weakMonitor));
        },
        [weakSelf] {
            if (weakSelf) {
                detach(weakSelf->toggleAutomationPaused());
            }
        },
        [weakSelf] {
            if (weakSelf) {
                detach(weakSelf->routeSettingsRequest());
            }
        },
        [weakSelf] {
            if (weakSelf) {
                weakSelf->m_windows.showDiagnosticsWindow();
            }
        },
        [weakSelf] {
            if (weakSelf) {
                detach(weakSelf->refreshStatusOnMenuOpen());
            }
        }));
}

void MenuCommands::installWindowShortcuts()
{
    const QPointer<MenuCommands> weakSelf(this);
    m_windowShortcuts = std::make_unique<WindowShortcuts>(
        [weakSelf] {
            if (weakSelf) {
                weakSelf->preferencesMenuItemClicked();
            }
        },
        [] { QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection); });
    // Installed on the application object, so the filter sees key events for every window.
    QCoreApplication::instance()->installEventFilter(m_windowShortcuts.get());
}

void MenuCommands::preferencesMenuItemClicked()
{
    detach([](QPointer<MenuCommands> self) -> QCoro::Task<> {
        if (self) {
            co_await self->routeSettingsRequest();
        }
    }(this));
}

void MenuCommands::refreshInventoryFromMenu()
{
    if (m_machinery.spaceInventoryCoordinator()) {
        m_machinery.spaceInventoryCoordinator()->requestRefresh(InventoryRefreshReason::manualRefresh);
    }
}

QCoro::Task<> MenuCommands::applyCurrentDesktopFromMenu()
{
    std::shared_ptr<SpaceMonitor> monitor = m_machinery.spaceMonitor();
    if (monitor) {
        co_await monitor->requestManualApply();
    }
}

QCoro::Task<> MenuCommands::toggleAutomationPaused()
{
    QPointer<MenuCommands> self(this);
    const std::shared_ptr<UserDefaultsSettingsStore> settingsStore = m_stores.userSettings();
    UserSettings settings = settingsStore->loadSettings();
    settings.automationPaused = !settings.automationPaused;
    settingsStore->saveSettings(settings);
    // Reading the settings back makes the scheduler and the log entry follow what the store
    // returns, not just the value that was flipped.
    const UserSettings saved = settingsStore->loadSettings();
    if (m_machinery.ruleScheduler()) {
        m_machinery.ruleScheduler()->setPaused(saved.automationPaused);
    }
    // If this object is destroyed during the status refresh, no log entry is written.
    co_await m_loop.refreshMenuStatus();
    if (!self) {
        co_return;
    }
    co_await m_stores.log(DiagnosticLevel::info, DiagnosticCategory::app,
                          saved.automationPaused ? QStringLiteral("Automation paused.") : QStringLiteral("Automation resumed."));
}

QCoro::Task<> MenuCommands::routeSettingsRequest()
{
    QPointer<MenuCommands> self(this);
    const std::optional<AppConfiguration> configuration =
        co_await m_stores.loadConfigurationOrLog(QStringLiteral("Failed to route settings request."));
    if (!self) {
        co_return;
    }
    // An unreadable configuration file is a storage problem, not a reason to onboard again.
    (void)configuration;
    if (m_stores.userSettings()->loadSettings().onboardingCompleted) {
        m_windows.showSettingsWindow(std::nullopt);
    } else {
        m_windows.showOnboardingWindow();
    }
}

QCoro::Task<> MenuCommands::refreshStatusOnMenuOpen()
{
    QPointer<MenuCommands> self(this);
    co_await m_loop.refreshMenuStatus();
    if (!self) {
        co_return;
    }
    auto coordinator = m_machinery.spaceInventoryCoordinator();
    if (!coordinator) {
        co_return;
    }
    const std::optional<SpaceInventorySnapshot> latest = coordinator->latestInventorySnapshot();
    // A snapshot captured 61 seconds ago gives 61000 > 60000 and is stale. One exactly 60000 ms
    // old is not stale, and having no snapshot at all counts as stale.
    const bool stale = !latest || latest->capturedAt.msecsTo(QDateTime::currentDateTimeUtc()) > staleSnapshotMilliseconds;
    if (!stale) {
        co_return;
    }
    const SpaceInventoryCaptureResult result = co_await coordinator->refresh(InventoryRefreshReason::manualRefresh);
    if (!self) {
        co_return;
    }
    m_loop.recordInventoryCaptureResult(result);
    // The monitor starts from the menu only after onboarding is complete, in the same way as at
    // launch.
    if (m_stores.userSettings()->loadSettings().onboardingCompleted) {
        m_loop.startSpaceMonitorIfNeeded(m_machinery.spaceMonitor(), m_machinery.ruleScheduler(), result);
    }
    // Refreshed a second time so the menu shows the result of the new capture.
    co_await m_loop.refreshMenuStatus();
}

} // namespace varnulo
