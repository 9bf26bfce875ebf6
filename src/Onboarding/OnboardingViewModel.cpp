/*
 * Holds the onboarding flow state and the async work behind it. That state is the current step
 * (which only moves forward), the permission summary, the detected Space count, the capability and
 * error messages, and the Space demo flags. State changes go through assign. Each coroutine keeps
 * a QPointer to itself and copies the service's shared_ptr before each co_await, then returns
 * early if the model was destroyed while it waited. Busy flags make a second call return at once
 * while one is running, and m_demoStopCount lets a start that is still waiting notice a stop that
 * came in between.
 */
#include "Onboarding/OnboardingViewModel.h"

#include "App/SystemPermissionRequester.h"
#include "Support/CancellableSleep.h"
#include "Support/Error.h"

#include <QPointer>

#include <algorithm>

namespace varnulo {

namespace {

// Any state other than granted counts as open, including the unknown state of the initial summary.
bool isOpenState(PermissionStatusState state) { return state != PermissionStatusState::granted; }

} // namespace

OnboardingViewModel::OnboardingViewModel(std::shared_ptr<SpaceInventorySnapshotProviding> inventorySource,
                                         std::shared_ptr<PermissionStatusProviding> permissionStatusProvider,
                                         std::shared_ptr<PermissionRequesting> permissionRequester,
                                         std::shared_ptr<OnboardingSpaceDemoControlling> spaceDemoController,
                                         OpenSettingsHandler openSettingsHandler, QObject* parent)
    : QObject(parent)
    , m_inventorySource(std::move(inventorySource))
    , m_permissionStatusProvider(std::move(permissionStatusProvider))
    , m_permissionRequester(std::move(permissionRequester))
    , m_spaceDemoController(std::move(spaceDemoController))
    , m_openSettingsHandler(std::move(openSettingsHandler))
{
}

PermissionSummary OnboardingViewModel::initialPermissionSummary()
{
    PermissionSummary summary;
    // Both permissions start as unknown, so both count as open until the first refresh.
    summary.accessibility = {PermissionStatusState::unknown,
                             QStringLiteral("Accessibility status has not been checked yet.")};
    summary.automationSystemEvents = {PermissionStatusState::unknown,
                                      QStringLiteral("Automation status has not been checked yet.")};
    return summary;
}

QString OnboardingViewModel::alreadyCompletedDemoWarning()
{
    return QStringLiteral("Live Space switching is off because Varnulo is already applying your own Space settings. "
                          "You can review them in settings.");
}

QString OnboardingViewModel::privacyAnchor(Permission permission)
{
    // Any permission other than accessibility gets the automation anchor.
    return permission == Permission::accessibility ? QStringLiteral("Privacy_Accessibility")
                                                   : QStringLiteral("Privacy_Automation");
}

bool OnboardingViewModel::isOpen(Permission permission) const
{
    return isOpenState(permission == Permission::accessibility ? m_permissionSummary.accessibility.state
                                                               : m_permissionSummary.automationSystemEvents.state);
}

bool OnboardingViewModel::arePermissionsGranted() const
{
    return !isOpen(Permission::accessibility) && !isOpen(Permission::automation);
}

void OnboardingViewModel::advance(OnboardingStep step)
{
    // Never moves back and ignores the same step. For example, at spaceSetup a call with
    // integration does nothing.
    if (onboardingStepIndex(step) > onboardingStepIndex(m_step)) {
        assign(m_step, step);
    }
}

void OnboardingViewModel::setPermissionSummary(const PermissionSummary& summary)
{
    assign(m_permissionSummary, summary);
}

void OnboardingViewModel::clearErrorMessage()
{
    assign(m_errorMessage, std::optional<QString>());
}

int OnboardingViewModel::regularSpaceCount(const std::optional<SpaceInventorySnapshot>& snapshot)
{
    if (!snapshot) {
        // No snapshot counts as zero Spaces.
        return 0;
    }
    // A captured system always has at least the desktop the user is looking at.
    return std::max(1, static_cast<int>(std::count_if(snapshot->spaces.cbegin(), snapshot->spaces.cend(), [](const SpaceSnapshot& space) {
                           return space.kind == SpaceKind::regularDesktop;
                       })));
}

std::optional<QString> OnboardingViewModel::makeCapabilityMessage(const SpaceInventoryCaptureResult& result)
{
    const auto snapshotText = [](const SpaceInventorySnapshot& snapshot) -> std::optional<QString> {
        // With separate Spaces off, this message wins before the current-Space check.
        if (!snapshot.screensHaveSeparateSpaces) {
            return QStringLiteral("Varnulo can open, but Space detection is limited because Displays have separate "
                                  "Spaces is off. You can still review settings.");
        }
        const bool hasCurrentRegular =
            std::any_of(snapshot.spaces.cbegin(), snapshot.spaces.cend(), [](const SpaceSnapshot& space) {
                // The current regular Space counts only if it also has a uuid.
                return space.kind == SpaceKind::regularDesktop && space.isCurrentForDisplay && space.uuid;
            });
        if (hasCurrentRegular) {
            return std::nullopt;
        }
        return QStringLiteral("Varnulo can open, but the current regular Space could not be detected yet. You can "
                              "still review settings.");
    };
    switch (result.kind()) {
    case SpaceInventoryCaptureResult::Kind::success:
        return snapshotText(*result.snapshot());
    case SpaceInventoryCaptureResult::Kind::degraded: {
        // Success and degraded both dereference the snapshot, and degraded also its failure, so
        // those kinds are relied on to carry them. In the degraded case a snapshot message takes
        // the place of the failure text.
        std::optional<QString> text = snapshotText(*result.snapshot());
        if (text) {
            return text;
        }
        return result.failure()->message;
    }
    case SpaceInventoryCaptureResult::Kind::failure:
        return QStringLiteral("Varnulo can open, but Space detection is not available on this system yet. You can "
                              "still review settings. ")
            + result.failure()->message;
    }
    // Reached only by a kind outside the enum.
    return std::nullopt;
}

QCoro::Task<> OnboardingViewModel::refreshPermissionSummary()
{
    QPointer<OnboardingViewModel> self(this);
    // The local copy keeps the provider alive across the await even if the model is destroyed.
    std::shared_ptr<PermissionStatusProviding> provider = m_permissionStatusProvider;
    const PermissionSummary summary = co_await provider->currentSummary();
    if (self) {
        setPermissionSummary(summary);
    }
}

QCoro::Task<> OnboardingViewModel::loadOnboardingState()
{
    // m_isLoading is set before the first await, so a second call during the load returns here.
    if (m_isLoading) {
        co_return;
    }
    QPointer<OnboardingViewModel> self(this);
    assign(m_isLoading, true);
    co_await refreshPermissionSummary();
    if (!self) {
        co_return;
    }
    std::shared_ptr<SpaceInventorySnapshotProviding> source = m_inventorySource;
    const SpaceInventoryCaptureResult result = co_await source->refresh(InventoryRefreshReason::appLaunch);
    if (!self) {
        co_return;
    }
    // The count and message are set before loading ends, so a watcher that sees loading end also
    // sees them.
    assign(m_detectedRegularSpaceCount, regularSpaceCount(result.snapshot()));
    assign(m_capabilityMessage, makeCapabilityMessage(result));
    assign(m_isLoading, false);
}

QCoro::Task<> OnboardingViewModel::requestAccessibilityPermission()
{
    // The flag is cleared only after the refresh, so the summary already holds the answer when
    // requesting ends.
    if (m_isRequestingAccessibility) {
        co_return;
    }
    QPointer<OnboardingViewModel> self(this);
    assign(m_isRequestingAccessibility, true);
    std::shared_ptr<PermissionRequesting> requester = m_permissionRequester;
    co_await requester->requestAccessibility();
    if (!self) {
        co_return;
    }
    // The refreshed summary reflects whatever the user chose in the system prompt.
    co_await refreshPermissionSummary();
    if (self) {
        assign(m_isRequestingAccessibility, false);
    }
}

QCoro::Task<> OnboardingViewModel::requestAutomationPermission()
{
    if (m_isRequestingAutomation) {
        co_return;
    }
    QPointer<OnboardingViewModel> self(this);
    assign(m_isRequestingAutomation, true);
    std::shared_ptr<PermissionRequesting> requester = m_permissionRequester;
    co_await requester->requestAutomation();
    if (!self) {
        co_return;
    }
    co_await refreshPermissionSummary();
    if (self) {
        assign(m_isRequestingAutomation, false);
    }
}

void OnboardingViewModel::takeRestoreFailure()
{
    // Only a present message is assigned, so an earlier error is not wiped by an empty take.
    if (std::optional<QString> failure = m_spaceDemoController->takeRestoreFailureMessage()) {
        assign(m_errorMessage, failure);
    }
}

QCoro::Task<> OnboardingViewModel::startSpaceDemo()
{
    QPointer<OnboardingViewModel> self(this);
    // An already completed onboarding starts no demo; the page shows the warning and the demo
    // counts as not running.
    if (m_isOnboardingCompleted && m_isOnboardingCompleted()) {
        assign(m_spaceDemoWarningMessage, std::optional<QString>(alreadyCompletedDemoWarning()));
        assign(m_isSpaceDemoRunning, false);
        co_return;
    }
    // A stop arriving during either await raises the counter and so no longer matches this value.
    const quint64 stopsBefore = m_demoStopCount;
    co_await refreshPermissionSummary();
    if (!self || m_demoStopCount != stopsBefore) {
        // The page was left meanwhile: no demo for a page that is gone.
        co_return;
    }
    std::shared_ptr<OnboardingSpaceDemoControlling> controller = m_spaceDemoController;
    const PermissionSummary summary = m_permissionSummary;
    // No warning from start means the demo runs; a warning means it was refused.
    const std::optional<QString> warning = co_await controller->start(summary);
    if (!self) {
        co_return;
    }
    // A restore failure is taken even when a stop came meanwhile, so it still reaches the error
    // message.
    takeRestoreFailure();
    // A stop during start already set the running flag to false, and this start must not set it
    // back.
    if (m_demoStopCount != stopsBefore) {
        co_return;
    }
    assign(m_spaceDemoWarningMessage, warning);
    assign(m_isSpaceDemoRunning, !warning.has_value());
}

QCoro::Task<> OnboardingViewModel::stopSpaceDemo()
{
    QPointer<OnboardingViewModel> self(this);
    // Raised before the await, so any start that is waiting sees the stop even if the stop has not
    // finished yet.
    ++m_demoStopCount;
    std::shared_ptr<OnboardingSpaceDemoControlling> controller = m_spaceDemoController;
    co_await controller->stop();
    if (!self) {
        co_return;
    }
    assign(m_isSpaceDemoRunning, false);
    takeRestoreFailure();
}

QCoro::Task<> OnboardingViewModel::completeOnboarding()
{
    if (m_isCompleting) {
        co_return;
    }
    QPointer<OnboardingViewModel> self(this);
    assign(m_isCompleting, true);
    // The demo is stopped first so the user's settings are back before settings open.
    co_await stopSpaceDemo();
    if (!self) {
        co_return;
    }
    OpenSettingsHandler handler = m_openSettingsHandler;
    std::optional<QString> failure;
    // Only std::exception failures from the handler are caught and turned into the error message;
    // no handler means nothing to open.
    try {
        if (handler) {
            co_await handler();
        }
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        assign(m_errorMessage, std::optional<QString>(QStringLiteral("Onboarding could not be completed: ") + *failure));
    }
    // Cleared on success and failure alike, but not if the model was destroyed.
    assign(m_isCompleting, false);
}

QCoro::Task<> OnboardingViewModel::runPermissionRequest(Permission permission)
{
    QPointer<OnboardingViewModel> self(this);
    if (permission == Permission::accessibility) {
        co_await requestAccessibilityPermission();
    } else {
        co_await requestAutomationPermission();
    }
    // A permission granted by the request needs no settings pane.
    if (!self || !isOpen(permission)) {
        co_return;
    }
    // Without a URL opener this branch is skipped and only the refresh below runs.
    if (m_urlOpener && !openPrivacySettings(*m_urlOpener, privacyAnchor(permission))) {
        const QString anchor = privacyAnchor(permission);
        if (m_logWarning) {
            m_logWarning(QStringLiteral("%1 settings could not be opened.")
                             .arg(permission == Permission::accessibility ? QStringLiteral("Accessibility")
                                                                          : QStringLiteral("Automation")));
        }
        // The explanation names what fails right now, which the fresh check tells.
        co_await refreshPermissionSummary();
        if (!self) {
            co_return;
        }
        const PermissionStatus& status = permission == Permission::accessibility
            ? m_permissionSummary.accessibility
            : m_permissionSummary.automationSystemEvents;
        // Combines the anchor with the freshly read problem of that permission.
        assign(m_errorMessage, std::optional<QString>(privacySettingsUnavailableMessage(anchor, status.problem)));
        co_return;
    }
    // Refreshes once more after the pane opens; this shows any change the user already made.
    co_await refreshPermissionSummary();
}

QCoro::Task<> OnboardingViewModel::refreshPermissionsAndAdvance()
{
    QPointer<OnboardingViewModel> self(this);
    co_await refreshPermissionSummary();
    // Advances only when both permissions read as granted.
    if (self && arePermissionsGranted()) {
        advance(OnboardingStep::spaceSetup);
    }
}

void OnboardingViewModel::continueWithoutPermissions()
{
    // Moves on with no permission check.
    advance(OnboardingStep::spaceSetup);
}

QCoro::Task<> OnboardingViewModel::pollPermissionsOnIntegrationStep(std::stop_token token)
{
    QPointer<OnboardingViewModel> self(this);
    int openRounds = 0;
    // Polls while the model exists, no stop is requested and the step is still integration.
    while (self && !token.stop_requested() && m_step == OnboardingStep::integration) {
        co_await refreshPermissionSummary();
        if (!self || token.stop_requested()) {
            co_return;
        }
        if (!arePermissionsGranted()) {
            ++openRounds;
            // Example: with a threshold of 3, the offer appears on the third open round and then
            // stays on.
            if (openRounds >= m_timing.pollRoundsBeforeOfferingToContinue) {
                assign(m_offersContinueWithoutPermissions, true);
            }
            // The sleep result is ignored here; the loop condition checks the token again.
            co_await sleepFor(m_timing.pollInterval, token);
            continue;
        }
        const SleepOutcome outcome = co_await sleepFor(m_timing.advanceDelay, token);
        // After the delay it advances only if the sleep ran out rather than being stopped and the
        // step did not change; either way polling ends.
        if (self && outcome == SleepOutcome::completed && m_step == OnboardingStep::integration) {
            advance(OnboardingStep::spaceSetup);
        }
        co_return;
    }
}

} // namespace varnulo
