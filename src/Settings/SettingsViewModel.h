#pragma once

#include "App/PermissionRequesting.h"
#include "App/PermissionStatusProviding.h"
#include "App/UrlOpening.h"
#include "Configuration/ConfigurationStoring.h"
#include "Configuration/UserSettingsStoring.h"
#include "Settings/ConfigurationFileChoosing.h"
#include "Settings/ConfigurationImportSummary.h"
#include "Settings/CustomActionMoveDirection.h"
#include "Settings/CustomActionPreviewState.h"
#include "Settings/DesktopSidebarRow.h"
#include "Settings/SettingsHandlers.h"
#include "SpaceInventory/SpaceInventorySnapshotProviding.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace varnulo {

using OptionalDesktopID = std::optional<DesktopConfigurationID>;
using OptionalText = std::optional<QString>;
using OptionalImportSummary = std::optional<ConfigurationImportSummary>;
using OptionalBytes = std::optional<QByteArray>;
using CustomActionPreviewStates = QHash<QUuid, CustomActionPreviewState>;
using DesktopPreviewResults = QHash<DesktopConfigurationID, QList<ActionResult>>;
using DesktopIDSet = QSet<DesktopConfigurationID>;

// The one view model behind the settings window; main thread only. It holds the window's copy of
// the configuration and the user settings, the selection, the last permission check, the flags of
// work in progress, alert texts and test-run states, and derives what the views show.
//
// Each field of state has a change signal that fires only when its value really changed. Operations are main-thread tasks
// that hold the model weakly across each await; none throws, a failure becomes `errorMessage`.
class SettingsViewModel final : public QObject {
    Q_OBJECT
public:
    // A change made to one desktop, one custom action or one environment variable in place.
    using DesktopTransform = std::function<void(DesktopConfiguration&)>;
    using CustomActionChange = std::function<void(CustomActionConfiguration&)>;
    using EnvironmentVariableChange = std::function<void(CustomActionEnvironmentVariable&)>;
    using UserSettingsChange = std::function<void(UserSettings&)>;
    // Which built-in behaviour a change is for.
    using BuiltInActionField = TernaryAction BuiltInActionConfiguration::*;

    static inline const QString exportFileName = QStringLiteral("Varnulo Configuration.json");

    SettingsViewModel(std::shared_ptr<ConfigurationStoring> configurationStore,
                      std::shared_ptr<UserSettingsStoring> userSettingsStore,
                      std::shared_ptr<SpaceInventorySnapshotProviding> inventorySource,
                      std::shared_ptr<PermissionStatusProviding> permissionStatusProvider,
                      std::shared_ptr<PermissionRequesting> permissionRequester,
                      std::shared_ptr<UrlOpening> urlOpener,
                      std::shared_ptr<ConfigurationFileChoosing> fileChooser,
                      SettingsHandlers handlers,
                      QObject* parent = nullptr);
    ~SettingsViewModel() override;

    // ---- Observed state ----
    const AppConfiguration& configuration() const { return m_configuration; }
    const UserSettings& userSettings() const { return m_userSettings; }
    const OptionalDesktopID& selectedDesktopID() const { return m_selectedDesktopID; }
    void setSelectedDesktopID(const OptionalDesktopID& id);
    const PermissionSummary& permissionSummary() const { return m_permissionSummary; }
    bool isLoading() const { return m_loadCount > 0; }
    bool isRefreshingInventory() const { return m_refreshCount > 0; }
    bool isRequestingAutomation() const { return m_isRequestingAutomation; }
    const OptionalText& errorMessage() const { return m_errorMessage; }
    // The error alert clears it when dismissed.
    void setErrorMessage(const OptionalText& message);
    bool isShowingGlobalSettings() const { return m_isShowingGlobalSettings; }
    void setShowingGlobalSettings(bool showing);
    bool isShowingPermissionDetails() const { return m_isShowingPermissionDetails; }
    void setShowingPermissionDetails(bool showing);
    bool isShowingImportConfirmation() const { return m_isShowingImportConfirmation; }
    // Dismissing the confirmation (false) cancels the pending import; only the model opens it.
    void setShowingImportConfirmation(bool showing);
    const OptionalImportSummary& pendingImportSummary() const { return m_pendingImportSummary; }
    const OptionalText& configurationTransferMessage() const { return m_configurationTransferMessage; }
    const CustomActionPreviewStates& customActionPreviewStates() const { return m_customActionPreviewStates; }
    const OptionalBytes& pendingImportData() const { return m_pendingImportData; }
    // Which preparation the pending import came from: each successful preparation counts one, also
    // of the same file again. A confirmation names the one it was opened for.
    std::uint64_t pendingImportPreparation() const { return m_importPreparations; }
    // Whole-desktop test runs: the last results of each desktop and the desktops running one now.
    const DesktopPreviewResults& desktopPreviewResults() const { return m_desktopPreviewResults; }
    const DesktopIDSet& runningDesktopPreviewIDs() const { return m_runningDesktopPreviewIDs; }
    // The opener of the privacy panes, for the window's permission buttons.
    const std::shared_ptr<UrlOpening>& urlOpener() const { return m_urlOpener; }

    // How often an import replaced the configuration the window shows. A field that is being typed
    // in keeps its text when its object's stored value comes back, but not when the object itself
    // was replaced: fields compare this count with the one they last showed.
    std::uint64_t configurationReplacements() const { return m_configurationReplacements; }

    // ---- Derived values: computed on every read from the state and the latest snapshot ----
    std::optional<DesktopConfiguration> selectedDesktop() const;
    std::optional<SpaceUUID> currentSpaceUUID() const;
    OptionalDesktopID currentDesktopID() const;
    QList<DesktopSidebarRow> sidebarRows() const;
    QString desktopStatusText(const DesktopConfiguration& desktop) const;
    OptionalText manualApplyUnavailableReason() const;
    bool canApplySelectedDesktop() const { return !manualApplyUnavailableReason().has_value(); }
    bool selectedDesktopUsesFocus() const;

    // ---- Loading, inventory and permissions ----
    QCoro::Task<> load();
    QCoro::Task<> refreshInventory(InventoryRefreshReason reason);
    // Another part of the application captured the inventory (a Space switch, a new desktop, the
    // refresh of an opened window): the current Space, the rows and Preview Space follow it, and
    // the configuration the capture saved is taken over.
    QCoro::Task<> followInventoryCapture();
    QCoro::Task<> refreshPermissions();
    QCoro::Task<> requestAutomationPermission();
    // The Accessibility privacy pane; when this system cannot open it, the error alert says what
    // to do here instead, and the diagnostics log has a warning.
    void openAccessibilitySettings();
    void ensureValidSelection();

    // ---- Desktop edits: the window's copy first, then the store with the same change ----
    QCoro::Task<> updateDesktop(DesktopConfigurationID desktopID, QString failureText, DesktopTransform transform);
    QCoro::Task<> renameDesktop(DesktopConfigurationID desktopID, QString name);
    QCoro::Task<> setDesktopMode(DesktopConfigurationID desktopID, DesktopMode mode);
    QCoro::Task<> setBuiltInAction(DesktopConfigurationID desktopID, BuiltInActionField field, TernaryAction value);
    QCoro::Task<> clearUnavailableActions(DesktopConfigurationID desktopID);
    QCoro::Task<> addCustomAction(DesktopConfigurationID desktopID, CustomActionType type);
    QCoro::Task<> deleteCustomAction(DesktopConfigurationID desktopID, QUuid actionID);
    QCoro::Task<> moveCustomAction(DesktopConfigurationID desktopID, QUuid actionID, CustomActionMoveDirection direction);
    QCoro::Task<> updateCustomAction(DesktopConfigurationID desktopID, QUuid actionID, CustomActionChange change);
    QCoro::Task<> addEnvironmentVariable(DesktopConfigurationID desktopID, QUuid actionID);
    QCoro::Task<> updateEnvironmentVariable(DesktopConfigurationID desktopID, QUuid actionID, QUuid variableID,
                                            EnvironmentVariableChange change);
    QCoro::Task<> removeEnvironmentVariable(DesktopConfigurationID desktopID, QUuid actionID, QUuid variableID);
    // The target takes the source's mode, built-in behaviours and copies of its custom actions.
    QCoro::Task<> copySettings(DesktopConfigurationID sourceID, DesktopConfigurationID targetID);

    // ---- User settings (the store is synchronous and never fails) ----
    void updateUserSettings(const UserSettingsChange& change);
    void setAdvancedModeEnabled(bool enabled);
    // Limited to 0 through 10000 first.
    void setPostSwitchDelayMilliseconds(qint64 milliseconds);
    void setMenuBarDisplayMode(MenuBarDisplayMode mode);
    void setCrashReportingEnabled(bool enabled);

    // ---- Test runs and the shell's windows ----
    QCoro::Task<> previewCustomAction(DesktopConfigurationID desktopID, QUuid actionID);
    QCoro::Task<> previewDesktop(DesktopConfigurationID desktopID);
    // Preview Space: applies the selected desktop's rules now, when it can be.
    QCoro::Task<> applySelectedDesktop();
    void openDiagnostics();

    // ---- Export and import ----
    QCoro::Task<> exportConfiguration();
    QCoro::Task<> importConfiguration();
    QCoro::Task<> prepareImport(QByteArray data, QString sourceName);
    // Replaces the configuration with the pending import; with a preparation, only when the
    // pending import is still the one that preparation made (a confirmation opened for it).
    QCoro::Task<> confirmImport(std::optional<std::uint64_t> preparation = std::nullopt);
    void cancelImport();

    // New custom actions of each kind, with a fresh id.
    static CustomActionConfiguration newCustomAction(CustomActionType type);

    // The command an action takes when `type` is chosen in its type picker, or none when it keeps
    // its own. A kind that would run a script or command as something else (a Shortcut's name)
    // puts its placeholder in place of the command, and the command is set aside; choosing a kind
    // that runs commands again, while the action still holds that placeholder, brings the command
    // back. What is set aside is kept while the window's model lives, and forgotten when an import
    // replaces the configuration.
    std::optional<QString> commandForChosenType(const CustomActionConfiguration& action, CustomActionType type);

signals:
    void configurationChanged();
    void userSettingsChanged();
    void selectedDesktopIDChanged();
    void permissionSummaryChanged();
    void isLoadingChanged();
    void isRefreshingInventoryChanged();
    void isRequestingAutomationChanged();
    void errorMessageChanged();
    void isShowingGlobalSettingsChanged();
    void isShowingPermissionDetailsChanged();
    void isShowingImportConfirmationChanged();
    void pendingImportSummaryChanged();
    void configurationTransferMessageChanged();
    void customActionPreviewStatesChanged();
    void pendingImportDataChanged();
    void desktopPreviewResultsChanged();
    void runningDesktopPreviewIDsChanged();
    // The inventory source captured anew: the current Space and the rows may read differently.
    void inventorySnapshotChanged();
    // An import replaced the configuration, also when it reads the same as before.
    void configurationReplaced();
    // A preparation succeeded: a new import is pending, also when it holds the same as the last.
    void importPrepared();

private:
    using ConfigurationTransform = std::function<void(AppConfiguration&)>;

    // Store requests that return a configuration are numbered; a reply is adopted only when it is
    // newer than the last adopted one and no later request is still in flight, so a stale reply
    // never rolls back later edits.
    std::uint64_t beginConfigurationRequest();
    bool finishConfigurationRequest(std::uint64_t request);
    bool hasRequestAfter(std::uint64_t request) const;
    // Adopts a configuration the store returned and tells the shell.
    void adoptConfiguration(const AppConfiguration& configuration);
    void openPrivacyPane(const QString& anchor);
    // "Current", "Detected", "Not detected", ...: the last part of a desktop's status text;
    // `ruling` is the desktop whose rules run on its Space, if any.
    static QString statusWord(const DesktopConfiguration& desktop, bool isCurrent, const DesktopConfiguration* ruling);
    void adoptReloadedConfiguration(std::uint64_t request, const AppConfiguration& loaded);
    // Runs a store update; adopts its reply, or reports `failureText` and re-reads the store.
    QCoro::Task<> runStoreUpdate(QString failureText, ConfigurationTransform transform);
    QCoro::Task<> readoptStoredConfiguration();
    QCoro::Task<std::optional<PermissionSummary>> checkPermissions();
    // Applies a change of one custom action through `updateDesktop`.
    QCoro::Task<> updateActionOfDesktop(DesktopConfigurationID desktopID, QUuid actionID, QString failureText,
                                        CustomActionChange change);

    void setConfiguration(const AppConfiguration& configuration);
    void setUserSettings(const UserSettings& settings);
    void setPermissionSummary(const PermissionSummary& summary);
    void setRequestingAutomation(bool requesting);
    void setPendingImport(const OptionalBytes& data, const OptionalImportSummary& summary);
    void setConfigurationTransferMessage(const OptionalText& message);
    void setCustomActionPreviewState(const QUuid& actionID, const CustomActionPreviewState& state);
    void changeLoadCount(int delta);
    void changeRefreshCount(int delta);

    std::shared_ptr<ConfigurationStoring> m_configurationStore;
    std::shared_ptr<UserSettingsStoring> m_userSettingsStore;
    std::shared_ptr<SpaceInventorySnapshotProviding> m_inventorySource;
    std::shared_ptr<PermissionStatusProviding> m_permissionStatusProvider;
    std::shared_ptr<PermissionRequesting> m_permissionRequester;
    std::shared_ptr<UrlOpening> m_urlOpener;
    std::shared_ptr<ConfigurationFileChoosing> m_fileChooser;
    SettingsHandlers m_handlers;

    AppConfiguration m_configuration;
    UserSettings m_userSettings;
    OptionalDesktopID m_selectedDesktopID;
    PermissionSummary m_permissionSummary;
    int m_loadCount = 0;
    int m_refreshCount = 0;
    bool m_isRequestingAutomation = false;
    OptionalText m_errorMessage;
    bool m_isShowingGlobalSettings = false;
    bool m_isShowingPermissionDetails = false;
    bool m_isShowingImportConfirmation = false;
    OptionalImportSummary m_pendingImportSummary;
    OptionalText m_configurationTransferMessage;
    CustomActionPreviewStates m_customActionPreviewStates;
    OptionalBytes m_pendingImportData;
    DesktopPreviewResults m_desktopPreviewResults;
    DesktopIDSet m_runningDesktopPreviewIDs;

    std::uint64_t m_lastConfigurationRequest = 0;
    std::uint64_t m_lastAdoptedRequest = 0;
    std::set<std::uint64_t> m_configurationRequestsInFlight;
    // The import whose configuration the window has not adopted yet: the first adopted reply from
    // it on replaces what the fields show.
    std::optional<std::uint64_t> m_pendingReplacementRequest;
    std::uint64_t m_configurationReplacements = 0;
    struct SetAsideCommand {
        QString command;
        // What was put in its place.
        QString placeholder;
    };
    QHash<QUuid, SetAsideCommand> m_setAsideCommands;
    std::uint64_t m_importPreparations = 0;
    bool m_replacementToAnnounce = false;
    std::uint64_t m_lastPermissionCheck = 0;
    std::uint64_t m_lastAdoptedPermissionCheck = 0;
};

} // namespace varnulo
