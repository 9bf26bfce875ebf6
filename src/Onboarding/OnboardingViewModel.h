#pragma once

#include "App/PermissionRequesting.h"
#include "App/PermissionStatusProviding.h"
#include "App/UrlOpening.h"
#include "Onboarding/OnboardingSpaceDemoControlling.h"
#include "Onboarding/OnboardingStep.h"
#include "SpaceInventory/SpaceInventorySnapshotProviding.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace varnulo {

// The state behind the onboarding window and the operations its pages call. Stores nothing
// itself: completion goes to the shell's handler, the live demo to its controller.
// Main thread only; `changed` is emitted once per change of any observed field.
class OnboardingViewModel final : public QObject {
    Q_OBJECT
public:
    using OpenSettingsHandler = std::function<QCoro::Task<>()>;

    enum class Permission { accessibility, automation };

    struct Timing {
        std::chrono::milliseconds pollInterval{1000};
        std::chrono::milliseconds advanceDelay{450};
        // Rounds that found a permission still open before the page offers to go on without it.
        int pollRoundsBeforeOfferingToContinue = 5;
    };

    OnboardingViewModel(std::shared_ptr<SpaceInventorySnapshotProviding> inventorySource,
                        std::shared_ptr<PermissionStatusProviding> permissionStatusProvider,
                        std::shared_ptr<PermissionRequesting> permissionRequester,
                        std::shared_ptr<OnboardingSpaceDemoControlling> spaceDemoController,
                        OpenSettingsHandler openSettingsHandler, QObject* parent = nullptr);

    // Opens the privacy panes; without one nothing is opened.
    void setUrlOpener(std::shared_ptr<UrlOpening> opener) { m_urlOpener = std::move(opener); }
    // Where a pane that could not be opened is reported (the diagnostics log, at warning).
    void setWarningLogger(std::function<void(const QString&)> logWarning) { m_logWarning = std::move(logWarning); }
    // True while the user's own rules are live (the window came back after onboarding was
    // completed): the demo must not fight them for the same settings.
    void setOnboardingAlreadyCompleted(std::function<bool()> isCompleted) { m_isOnboardingCompleted = std::move(isCompleted); }
    void setTiming(Timing timing) { m_timing = timing; }

    // Observed state.
    OnboardingStep step() const { return m_step; }
    const PermissionSummary& permissionSummary() const { return m_permissionSummary; }
    const std::optional<QString>& capabilityMessage() const { return m_capabilityMessage; }
    const std::optional<QString>& spaceDemoWarningMessage() const { return m_spaceDemoWarningMessage; }
    bool isSpaceDemoRunning() const { return m_isSpaceDemoRunning; }
    int detectedRegularSpaceCount() const { return m_detectedRegularSpaceCount; }
    bool isLoading() const { return m_isLoading; }
    bool isRequestingAccessibility() const { return m_isRequestingAccessibility; }
    bool isRequestingAutomation() const { return m_isRequestingAutomation; }
    bool isCompleting() const { return m_isCompleting; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    // The permission poll kept finding a permission open: the page offers to go on without it.
    bool offersContinueWithoutPermissions() const { return m_offersContinueWithoutPermissions; }

    bool isOpen(Permission permission) const;
    bool arePermissionsGranted() const;

    // Moves the flow forward to `step`; an earlier or the same step changes nothing.
    void advance(OnboardingStep step);
    void setPermissionSummary(const PermissionSummary& summary);
    // The alert was dismissed.
    void clearErrorMessage();

    QCoro::Task<> loadOnboardingState();
    QCoro::Task<> requestAccessibilityPermission();
    QCoro::Task<> requestAutomationPermission();
    QCoro::Task<> startSpaceDemo();
    QCoro::Task<> stopSpaceDemo();
    QCoro::Task<> completeOnboarding();

    // A permission card's button: request, then open the privacy pane when still not granted.
    QCoro::Task<> runPermissionRequest(Permission permission);
    // The integration page's primary button.
    QCoro::Task<> refreshPermissionsAndAdvance();
    // The integration page's task while it is shown.
    QCoro::Task<> pollPermissionsOnIntegrationStep(std::stop_token token);
    // The offer made after failed polls: go on to the Spaces page with the permissions open.
    void continueWithoutPermissions();

    static int regularSpaceCount(const std::optional<SpaceInventorySnapshot>& snapshot);
    static std::optional<QString> makeCapabilityMessage(const SpaceInventoryCaptureResult& result);
    static PermissionSummary initialPermissionSummary();
    static QString alreadyCompletedDemoWarning();
    static QString privacyAnchor(Permission permission);

signals:
    void changed();

private:
    template<typename T>
    void assign(T& field, T value)
    {
        if (field == value) {
            return;
        }
        field = std::move(value);
        emit changed();
    }
    QCoro::Task<> refreshPermissionSummary();
    void takeRestoreFailure();

    std::shared_ptr<SpaceInventorySnapshotProviding> m_inventorySource;
    std::shared_ptr<PermissionStatusProviding> m_permissionStatusProvider;
    std::shared_ptr<PermissionRequesting> m_permissionRequester;
    std::shared_ptr<OnboardingSpaceDemoControlling> m_spaceDemoController;
    OpenSettingsHandler m_openSettingsHandler;
    std::shared_ptr<UrlOpening> m_urlOpener;
    std::function<void(const QString&)> m_logWarning;
    std::function<bool()> m_isOnboardingCompleted;
    Timing m_timing;

    OnboardingStep m_step = OnboardingStep::vision;
    PermissionSummary m_permissionSummary = initialPermissionSummary();
    std::optional<QString> m_capabilityMessage;
    std::optional<QString> m_spaceDemoWarningMessage;
    bool m_isSpaceDemoRunning = false;
    int m_detectedRegularSpaceCount = 0;
    bool m_isLoading = false;
    bool m_isRequestingAccessibility = false;
    bool m_isRequestingAutomation = false;
    bool m_isCompleting = false;
    std::optional<QString> m_errorMessage;
    bool m_offersContinueWithoutPermissions = false;
    // Counts the stops, so a start that a stop overtook leaves the stop's answer standing.
    quint64 m_demoStopCount = 0;
};

} // namespace varnulo
