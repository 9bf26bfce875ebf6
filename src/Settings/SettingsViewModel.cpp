/*
 * Holds the settings window's state: configuration, user settings, selected desktop, permission
 * summary, loading and refreshing flags, and pending import. Each setter emits its change signal
 * only when the value really differs. Configuration loads are numbered. An answer is adopted only
 * if no newer request has been adopted and none is still in flight, so a slow older answer cannot
 * overwrite a newer one. The coroutines copy their collaborators into local shared pointers and
 * test a QPointer to the model after their awaits, so they stop once the model is gone. Sidebar
 * rows, status words and the current desktop are computed on each call from the configuration and
 * the source's latest inventory snapshot.
 */
#include "Settings/SettingsViewModel.h"

#include "App/SystemPermissionRequester.h"
#include "Automation/BuiltInBehaviours.h"
#include "Settings/DesktopSidebarRowView.h"
#include "SpaceInventory/SpaceReconciler.h"
#include "Support/Error.h"

#include <QPointer>

#include <algorithm>

namespace varnulo {
namespace {

// Both permissions start as unknown, with a sentence, so views have text to show before the first
// check answers.
PermissionSummary uncheckedPermissionSummary()
{
    PermissionSummary summary;
    summary.accessibility = {PermissionStatusState::unknown, QStringLiteral("Accessibility status has not been checked yet.")};
    summary.automationSystemEvents = {PermissionStatusState::unknown,
                                      QStringLiteral("Automation status has not been checked yet.")};
    return summary;
}

} // namespace

// Only stores the collaborators; nothing is read until load is called.
SettingsViewModel::SettingsViewModel(std::shared_ptr<ConfigurationStoring> configurationStore,
                                     std::shared_ptr<UserSettingsStoring> userSettingsStore,
                                     std::shared_ptr<SpaceInventorySnapshotProviding> inventorySource,
                                     std::shared_ptr<PermissionStatusProviding> permissionStatusProvider,
                                     std::shared_ptr<PermissionRequesting> permissionRequester,
                                     std::shared_ptr<UrlOpening> urlOpener,
                                     std::shared_ptr<ConfigurationFileChoosing> fileChooser, SettingsHandlers handlers,
                                     QObject* parent)
    : QObject(parent)
    , m_configurationStore(std::move(configurationStore))
    , m_userSettingsStore(std::move(userSettingsStore))
    , m_inventorySource(std::move(inventorySource))
    , m_permissionStatusProvider(std::move(permissionStatusProvider))
    , m_permissionRequester(std::move(permissionRequester))
    , m_urlOpener(std::move(urlOpener))
    , m_fileChooser(std::move(fileChooser))
    , m_handlers(std::move(handlers))
    , m_permissionSummary(uncheckedPermissionSummary())
{
}

SettingsViewModel::~SettingsViewModel() = default;

// ---- Setters: each notifies only on a real change ----

void SettingsViewModel::setSelectedDesktopID(const OptionalDesktopID& id)
{
    if (m_selectedDesktopID != id) {
        m_selectedDesktopID = id;
        emit selectedDesktopIDChanged();
    }
}

void SettingsViewModel::setErrorMessage(const OptionalText& message)
{
    if (m_errorMessage != message) {
        m_errorMessage = message;
        emit errorMessageChanged();
    }
}

void SettingsViewModel::setShowingGlobalSettings(bool showing)
{
    if (m_isShowingGlobalSettings != showing) {
        m_isShowingGlobalSettings = showing;
        emit isShowingGlobalSettingsChanged();
    }
}

void SettingsViewModel::setShowingPermissionDetails(bool showing)
{
    if (m_isShowingPermissionDetails != showing) {
        m_isShowingPermissionDetails = showing;
        emit isShowingPermissionDetailsChanged();
    }
}

// Only hiding acts: it cancels the pending import. Passing true does nothing here.
void SettingsViewModel::setShowingImportConfirmation(bool showing)
{
    if (!showing) {
        cancelImport();
    }
}

// configurationChanged fires only on a real difference. configurationReplaced fires whenever
// finishConfigurationRequest has marked a replacement, even if the values are equal. std::exchange
// consumes that mark, so each replacement is announced once.
void SettingsViewModel::setConfiguration(const AppConfiguration& configuration)
{
    if (m_configuration != configuration) {
        m_configuration = configuration;
        emit configurationChanged();
    }
    if (std::exchange(m_replacementToAnnounce, false)) {
        emit configurationReplaced();
    }
}

void SettingsViewModel::setUserSettings(const UserSettings& settings)
{
    if (m_userSettings != settings) {
        m_userSettings = settings;
        emit userSettingsChanged();
    }
}

void SettingsViewModel::setPermissionSummary(const PermissionSummary& summary)
{
    if (m_permissionSummary != summary) {
        m_permissionSummary = summary;
        emit permissionSummaryChanged();
    }
}

void SettingsViewModel::setRequestingAutomation(bool requesting)
{
    if (m_isRequestingAutomation != requesting) {
        m_isRequestingAutomation = requesting;
        emit isRequestingAutomationChanged();
    }
}

// Data and summary are compared and signalled separately, data first, so a receiver of the first
// signal may still read the old summary.
void SettingsViewModel::setPendingImport(const OptionalBytes& data, const OptionalImportSummary& summary)
{
    if (m_pendingImportData != data) {
        m_pendingImportData = data;
        emit pendingImportDataChanged();
    }
    if (m_pendingImportSummary != summary) {
        m_pendingImportSummary = summary;
        emit pendingImportSummaryChanged();
    }
}

void SettingsViewModel::setConfigurationTransferMessage(const OptionalText& message)
{
    if (m_configurationTransferMessage != message) {
        m_configurationTransferMessage = message;
        emit configurationTransferMessageChanged();
    }
}

// Inserts and signals when the action has no entry yet or a different state. There is one signal
// for the whole map, not one per action.
void SettingsViewModel::setCustomActionPreviewState(const QUuid& actionID, const CustomActionPreviewState& state)
{
    const auto existing = m_customActionPreviewStates.constFind(actionID);
    if (existing != m_customActionPreviewStates.cend() && *existing == state) {
        return;
    }
    m_customActionPreviewStates.insert(actionID, state);
    emit customActionPreviewStatesChanged();
}

// Overlapping loads and refreshes are counted, so the flag stays set until the last one ends.
void SettingsViewModel::changeLoadCount(int delta)
{
    // Signals only when isLoading() reads differently after the change, not on every count step.
    const bool before = isLoading();
    m_loadCount += delta;
    if (before != isLoading()) {
        emit isLoadingChanged();
    }
}

void SettingsViewModel::changeRefreshCount(int delta)
{
    const bool before = isRefreshingInventory();
    m_refreshCount += delta;
    if (before != isRefreshingInventory()) {
        emit isRefreshingInventoryChanged();
    }
}

// ---- Numbered configuration requests ----

std::uint64_t SettingsViewModel::beginConfigurationRequest()
{
    // Numbers start at 1 and only grow. The ordered set holds those not yet answered.
    const std::uint64_t request = ++m_lastConfigurationRequest;
    m_configurationRequestsInFlight.insert(request);
    return request;
}

bool SettingsViewModel::hasRequestAfter(std::uint64_t request) const
{
    // upper_bound finds the first in-flight number above request: with {3, 5} in flight and
    // request 4, 5 exists and the result is true.
    return m_configurationRequestsInFlight.upper_bound(request) != m_configurationRequestsInFlight.end();
}

// The answer's own number is erased first so it does not count against itself. Example: requests 1
// and 2 begun. If 2 answers first, it is adopted and 1 is later dropped as older. If 1 answers
// first, it is dropped because 2 is still in flight.
bool SettingsViewModel::finishConfigurationRequest(std::uint64_t request)
{
    m_configurationRequestsInFlight.erase(request);
    if (request <= m_lastAdoptedRequest || hasRequestAfter(request)) {
        return false;
    }
    m_lastAdoptedRequest = request;
    // A marked replacement completes when an adopted answer is at least as new as the request that
    // marked it. The replacement counter grows, set-aside commands are dropped, and the next
    // setConfiguration announces it.
    if (m_pendingReplacementRequest && request >= *m_pendingReplacementRequest) {
        // Counted before the configuration is set, so the views see it with the new values.
        m_pendingReplacementRequest.reset();
        ++m_configurationReplacements;
        m_setAsideCommands.clear();
        m_replacementToAnnounce = true;
    }
    return true;
}

// The handler is told even when the configuration was unchanged.
void SettingsViewModel::adoptConfiguration(const AppConfiguration& configuration)
{
    setConfiguration(configuration);
    if (m_handlers.configurationDidChangeHandler) {
        m_handlers.configurationDidChangeHandler(m_configuration);
    }
}

// ---- Derived values ----

std::optional<DesktopConfiguration> SettingsViewModel::selectedDesktop() const
{
    // A copy of the selected desktop; nullopt when nothing is selected or the selected ID is no
    // longer in the configuration.
    if (!m_selectedDesktopID) {
        return std::nullopt;
    }
    for (const DesktopConfiguration& desktop : m_configuration.desktops) {
        if (desktop.id == *m_selectedDesktopID) {
            return desktop;
        }
    }
    return std::nullopt;
}

std::optional<SpaceUUID> SettingsViewModel::currentSpaceUUID() const
{
    const std::optional<SpaceInventorySnapshot> snapshot = m_inventorySource->latestInventorySnapshot();
    if (!snapshot) {
        return std::nullopt;
    }
    // The display whose menu bar is active is preferred, else the main display. The result is
    // nullopt without a snapshot, without a main display, or without a current regular desktop
    // Space on that display.
    std::optional<DisplayUUID> display = snapshot->activeMenuBarDisplayUUID;
    if (!display) {
        const auto main = std::find_if(snapshot->displays.cbegin(), snapshot->displays.cend(),
                                       [](const DisplaySnapshot& entry) { return entry.isMain; });
        if (main == snapshot->displays.cend()) {
            return std::nullopt;
        }
        display = main->uuid;
    }
    for (const SpaceSnapshot& space : snapshot->spaces) {
        if (space.kind == SpaceKind::regularDesktop && space.isCurrentForDisplay && space.displayUUID == *display) {
            return space.uuid;
        }
    }
    return std::nullopt;
}

OptionalDesktopID SettingsViewModel::currentDesktopID() const
{
    const std::optional<SpaceUUID> space = currentSpaceUUID();
    if (!space) {
        return std::nullopt;
    }
    // Of several desktops with this Space, the one the scheduler and the status menu use.
    if (const DesktopConfiguration* desktop = SpaceReconciler::desktopForSpace(m_configuration.desktops, *space)) {
        return desktop->id;
    }
    return std::nullopt;
}

QList<DesktopSidebarRow> SettingsViewModel::sidebarRows() const
{
    const std::optional<SpaceInventorySnapshot> snapshot = m_inventorySource->latestInventorySnapshot();
    const OptionalDesktopID current = currentDesktopID();
    QList<DesktopSidebarRow> rows;
    rows.reserve(m_configuration.desktops.size());
    // The desktop whose rules run on each Space, as the reconciler keeps it.
    const QHash<SpaceUUID, qsizetype> rulingIndex = SpaceReconciler::desktopIndexBySpace(m_configuration.desktops);
    for (const DesktopConfiguration& desktop : m_configuration.desktops) {
        DesktopSidebarRow row;
        row.id = desktop.id;
        row.title = DesktopSidebarRow::titleFor(desktop);
        row.availability = desktop.availability;
        row.isCurrent = current && *current == desktop.id;
        QStringList parts;
        // The display's name is added only when the snapshot still lists that display and the
        // display has a localized name.
        if (desktop.lastSeenDisplayUUID && snapshot) {
            const auto display = std::find_if(
                snapshot->displays.cbegin(), snapshot->displays.cend(),
                [&](const DisplaySnapshot& entry) { return entry.uuid == *desktop.lastSeenDisplayUUID; });
            if (display != snapshot->displays.cend() && display->localizedName) {
                parts.append(*display->localizedName);
            }
        }
        const DesktopConfiguration* ruling = nullptr;
        if (desktop.spaceUUID) {
            if (const auto found = rulingIndex.constFind(*desktop.spaceUUID); found != rulingIndex.cend()) {
                // The stored index points into the same desktops list being iterated.
                ruling = &m_configuration.desktops.at(*found);
            }
        }
        parts.append(statusWord(desktop, row.isCurrent, ruling));
        // E.g. "Display 2 - Detected", or just "Not detected" when no display name is known.
        row.subtitle = parts.join(QStringLiteral(" - "));
        rows.append(std::move(row));
    }
    // Stable, so rows equal on both keys keep the stored order.
    std::stable_sort(rows.begin(), rows.end(), [&](const DesktopSidebarRow& left, const DesktopSidebarRow& right) {
        const int leftRank = DesktopSidebarRow::availabilityRank(left.availability);
        const int rightRank = DesktopSidebarRow::availabilityRank(right.availability);
        if (leftRank != rightRank) {
            return leftRank < rightRank;
        }
        return DesktopSidebarRow::compareTitles(left.title, right.title) < 0;
    });
    return rows;
}

// Builds one desktop's subtitle as sidebarRows does, but reads the snapshot, the ruling desktop
// and the current desktop afresh on each call.
QString SettingsViewModel::desktopStatusText(const DesktopConfiguration& desktop) const
{
    QStringList parts;
    if (desktop.lastSeenDisplayUUID) {
        if (const std::optional<SpaceInventorySnapshot> snapshot = m_inventorySource->latestInventorySnapshot()) {
            const auto display = std::find_if(
                snapshot->displays.cbegin(), snapshot->displays.cend(),
                [&](const DisplaySnapshot& entry) { return entry.uuid == *desktop.lastSeenDisplayUUID; });
            if (display != snapshot->displays.cend() && display->localizedName) {
                parts.append(*display->localizedName);
            }
        }
    }
    const DesktopConfiguration* ruling =
        desktop.spaceUUID ? SpaceReconciler::desktopForSpace(m_configuration.desktops, *desktop.spaceUUID) : nullptr;
    parts.append(statusWord(desktop, currentDesktopID() == desktop.id, ruling));
    return parts.join(QStringLiteral(" - "));
}

QString SettingsViewModel::statusWord(const DesktopConfiguration& desktop, bool isCurrent,
                                      const DesktopConfiguration* ruling)
{
    // A desktop that is not live returns here, before the current test, so it is never called
    // "Current".
    switch (desktop.availability) {
    case DesktopAvailability::unavailable:
        return QStringLiteral("Not detected");
    case DesktopAvailability::placeholder:
        return QStringLiteral("Not matched yet");
    case DesktopAvailability::live:
        break;
    }
    if (isCurrent) {
        return QStringLiteral("Current");
    }
    // Of several desktops on one Space only one has its rules run there; the others are not
    // what "Detected" would make them seem.
    if (ruling && ruling->id != desktop.id) {
        // Named as the list shows it, its name isolated and its direction controls shown.
        return QStringLiteral("Its Space runs the rules of %1").arg(DesktopSidebarRowView::displayTitle(DesktopSidebarRow::titleFor(*ruling)));
    }
    return QStringLiteral("Detected");
}

// The order of checks decides the message. For a live desktop that is not current while automation
// is unavailable, the automation reason is shown rather than "Select the current Desktop".
OptionalText SettingsViewModel::manualApplyUnavailableReason() const
{
    const std::optional<DesktopConfiguration> selected = selectedDesktop();
    if (!selected) {
        return QStringLiteral("Select a Desktop to apply its rules.");
    }
    if (selected->availability != DesktopAvailability::live) {
        return QStringLiteral("This Desktop is not currently detected.");
    }
    // Without a running monitor a request would wait for nobody; say so rather than queue it.
    if (m_handlers.automationUnavailableReasonHandler) {
        if (OptionalText reason = m_handlers.automationUnavailableReasonHandler()) {
            return reason;
        }
    }
    const OptionalDesktopID current = currentDesktopID();
    if (!current || *current != selected->id) {
        return QStringLiteral("Select the current Desktop to apply its rules.");
    }
    return std::nullopt;
}

// True when any built-in behaviour that reports itself unavailable is set to something other than
// doNothing for the selected desktop. The selection member pointer reads that behaviour's choice
// from builtInActions.
bool SettingsViewModel::selectedDesktopUsesFocus() const
{
    const std::optional<DesktopConfiguration> selected = selectedDesktop();
    if (!selected) {
        return false;
    }
    const QList<BuiltInBehaviour>& behaviours = BuiltInBehaviours::all();
    return std::any_of(behaviours.cbegin(), behaviours.cend(), [&selected](const BuiltInBehaviour& behaviour) {
        return !behaviour.isAvailable() && selected->builtInActions.*behaviour.selection != TernaryAction::doNothing;
    });
}

// In order: keep a selection still present in the configuration; else select the current desktop;
// else select the first sidebar row after sorting; else select nothing when there are no desktops.
void SettingsViewModel::ensureValidSelection()
{
    if (m_selectedDesktopID) {
        for (const DesktopConfiguration& desktop : m_configuration.desktops) {
            if (desktop.id == *m_selectedDesktopID) {
                return;
            }
        }
    }
    if (const OptionalDesktopID current = currentDesktopID()) {
        setSelectedDesktopID(current);
        return;
    }
    const QList<DesktopSidebarRow> rows = sidebarRows();
    setSelectedDesktopID(rows.isEmpty() ? OptionalDesktopID() : OptionalDesktopID(rows.first().id));
}

// ---- Loading, inventory and permissions ----

QCoro::Task<> SettingsViewModel::load()
{
    // The QPointer tells whether the model was destroyed during an await. The copied store stays
    // alive through the await either way.
    const QPointer<SettingsViewModel> self(this);
    const std::shared_ptr<ConfigurationStoring> store = m_configurationStore;
    changeLoadCount(+1);
    const std::uint64_t request = beginConfigurationRequest();
    std::optional<AppConfiguration> loaded;
    OptionalText failure;
    try {
        loaded = co_await store->loadConfiguration();
    } catch (...) {
        failure = describeCurrentException();
    }
    if (!self) {
        co_return;
    }
    // A failed load gives its request number back by hand, since finishConfigurationRequest is not
    // reached. The old configuration stays, and the load count is lowered here.
    if (!loaded) {
        m_configurationRequestsInFlight.erase(request);
        setErrorMessage(QStringLiteral("Settings could not be loaded: ") + *failure);
        changeLoadCount(-1);
        co_return;
    }
    // User settings and the selection are refreshed even when this answer is dropped as stale.
    const bool adopt = finishConfigurationRequest(request);
    if (adopt) {
        setConfiguration(*loaded);
    }
    setUserSettings(m_userSettingsStore->loadSettings());
    ensureValidSelection();
    // The configuration handler runs only for an adopted answer; the user-settings handler always
    // runs.
    if (adopt && m_handlers.configurationDidChangeHandler) {
        m_handlers.configurationDidChangeHandler(m_configuration);
    }
    if (m_handlers.userSettingsDidChangeHandler) {
        m_handlers.userSettingsDidChangeHandler(m_userSettings);
    }
    // The load count stays raised through the permission check, so loading ends only after
    // permissions answer.
    co_await checkPermissions();
    if (self) {
        changeLoadCount(-1);
    }
}

QCoro::Task<> SettingsViewModel::refreshInventory(InventoryRefreshReason reason)
{
    const QPointer<SettingsViewModel> self(this);
    const std::shared_ptr<SpaceInventorySnapshotProviding> source = m_inventorySource;
    const std::shared_ptr<ConfigurationStoring> store = m_configurationStore;
    changeRefreshCount(+1);
    // A source is not supposed to throw; one that does counts as a failed capture.
    OptionalText captureFailure;
    try {
        const SpaceInventoryCaptureResult capture = co_await source->refresh(reason);
        // A capture error is recorded only when the result is a failure and carries a failure
        // object.
        if (capture.isFailure() && capture.failure()) {
            captureFailure = capture.failure()->message;
        }
    } catch (...) {
        captureFailure = describeCurrentException();
    }
    if (!self) {
        co_return;
    }
    // Emitted even when the capture failed.
    emit inventorySnapshotChanged();
    const std::uint64_t request = beginConfigurationRequest();
    std::optional<AppConfiguration> loaded;
    OptionalText failure;
    try {
        loaded = co_await store->loadConfiguration();
    } catch (...) {
        failure = describeCurrentException();
    }
    if (!self) {
        co_return;
    }
    if (!loaded) {
        m_configurationRequestsInFlight.erase(request);
        setErrorMessage(QStringLiteral("Settings could not be reloaded: ") + *failure);
        changeRefreshCount(-1);
        co_return;
    }
    // The capture error is set after adopting, so it replaces any earlier message. A successful
    // refresh leaves an earlier message as it was.
    adoptReloadedConfiguration(request, *loaded);
    if (captureFailure) {
        setErrorMessage(QStringLiteral("Desktop inventory could not be refreshed: ") + *captureFailure);
    }
    changeRefreshCount(-1);
}

// A reload after a capture: the selection is kept valid also when a newer request's answer wins.
void SettingsViewModel::adoptReloadedConfiguration(std::uint64_t request, const AppConfiguration& loaded)
{
    if (finishConfigurationRequest(request)) {
        setConfiguration(loaded);
        ensureValidSelection();
        if (m_handlers.configurationDidChangeHandler) {
            m_handlers.configurationDidChangeHandler(m_configuration);
        }
    } else {
        ensureValidSelection();
    }
}

QCoro::Task<> SettingsViewModel::followInventoryCapture()
{
    emit inventorySnapshotChanged();
    // Views get the snapshot signal before the stored configuration is read again.
    co_await readoptStoredConfiguration();
}

QCoro::Task<std::optional<PermissionSummary>> SettingsViewModel::checkPermissions()
{
    const QPointer<SettingsViewModel> self(this);
    const std::shared_ptr<PermissionStatusProviding> provider = m_permissionStatusProvider;
    // Numbered like configuration requests, so late answers can be told apart.
    const std::uint64_t check = ++m_lastPermissionCheck;
    std::optional<PermissionSummary> answer;
    try {
        answer = co_await provider->currentSummary();
    } catch (...) {
        // The provider always answers; one that throws leaves the last summary in place.
    }
    // Nullopt when the model is gone or the provider threw; the last summary stays.
    if (!self || !answer) {
        co_return std::nullopt;
    }
    const PermissionSummary summary = *answer;
    // Of overlapping checks the newest wins: an older answer arriving late is dropped.
    if (check > m_lastAdoptedPermissionCheck) {
        m_lastAdoptedPermissionCheck = check;
        setPermissionSummary(summary);
    }
    co_return summary;
}

QCoro::Task<> SettingsViewModel::refreshPermissions()
{
    co_await checkPermissions();
}

QCoro::Task<> SettingsViewModel::requestAutomationPermission()
{
    // A second request while one runs is ignored. The flag is set before the first await, so
    // overlapping calls see it.
    if (m_isRequestingAutomation) {
        co_return;
    }
    const QPointer<SettingsViewModel> self(this);
    const std::shared_ptr<PermissionRequesting> requester = m_permissionRequester;
    const std::shared_ptr<UrlOpening> opener = m_urlOpener;
    setRequestingAutomation(true);
    try {
        co_await requester->requestAutomation();
    } catch (...) {
        // The requester reports nothing; the check below tells what came of it.
    }
    if (!self) {
        co_return;
    }
    const std::optional<PermissionSummary> summary = co_await checkPermissions();
    if (!self) {
        co_return;
    }
    // Opens the Automation pane only when the check answered, the permission is not granted, and
    // an opener exists.
    if (summary && summary->automationSystemEvents.state != PermissionStatusState::granted && opener) {
        openPrivacyPane(QStringLiteral("Privacy_Automation"));
    }
    // Cleared after the check even when the check gave no answer. If the model was destroyed, the
    // flag goes with it.
    setRequestingAutomation(false);
}

void SettingsViewModel::openAccessibilitySettings()
{
    openPrivacyPane(QStringLiteral("Privacy_Accessibility"));
}

void SettingsViewModel::openPrivacyPane(const QString& anchor)
{
    // Without an opener this returns silently. The log and the error message below only follow a
    // failed open.
    if (!m_urlOpener || openPrivacySettings(*m_urlOpener, anchor)) {
        return;
    }
    // Any anchor other than the accessibility one is logged as Automation.
    const bool accessibility = anchor == QLatin1String("Privacy_Accessibility");
    const QString pane = accessibility ? QStringLiteral("Accessibility") : QStringLiteral("Automation");
    if (m_handlers.logWarningHandler) {
        m_handlers.logWarningHandler(pane + QStringLiteral(" settings could not be opened."));
    }
    setErrorMessage(privacySettingsUnavailableMessage(anchor));
}

// ---- User settings ----

void SettingsViewModel::updateUserSettings(const UserSettingsChange& change)
{
    // The store applies the change and returns the resulting settings. The handler runs even when
    // nothing changed.
    setUserSettings(m_userSettingsStore->updateSettings(change));
    if (m_handlers.userSettingsDidChangeHandler) {
        m_handlers.userSettingsDidChangeHandler(m_userSettings);
    }
}

void SettingsViewModel::setAdvancedModeEnabled(bool enabled)
{
    updateUserSettings([enabled](UserSettings& settings) { settings.advancedModeEnabled = enabled; });
}

void SettingsViewModel::setPostSwitchDelayMilliseconds(qint64 milliseconds)
{
    // Out-of-range delays are stored as the nearest bound, not refused.
    const qint64 limited = std::clamp(milliseconds, UserSettings::minimumPostSwitchDelayMilliseconds,
                                      UserSettings::maximumPostSwitchDelayMilliseconds);
    updateUserSettings([limited](UserSettings& settings) { settings.postSwitchDelayMilliseconds = limited; });
}

void SettingsViewModel::setMenuBarDisplayMode(MenuBarDisplayMode mode)
{
    updateUserSettings([mode](UserSettings& settings) { settings.menuBarDisplayMode = mode; });
}

void SettingsViewModel::setCrashReportingEnabled(bool enabled)
{
    updateUserSettings([enabled](UserSettings& settings) { settings.crashReportingEnabled = enabled; });
}

void SettingsViewModel::openDiagnostics()
{
    // Nothing happens when no handler was given.
    if (m_handlers.openDiagnosticsHandler) {
        m_handlers.openDiagnosticsHandler();
    }
}

} // namespace varnulo
