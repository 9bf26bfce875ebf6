#include "SpaceInventory/SpaceMonitor.h"

#include "Diagnostics/DiagnosticsLogging.h"
#include "Support/Detach.h"
#include "Support/EventLoopPost.h"

#include <QPointer>

namespace varnulo {

namespace {

QMap<QString, QString> countContext(const SpaceInventorySnapshot& snapshot)
{
    return {
        {QStringLiteral("spaces"), QString::number(snapshot.spaces.size())},
        {QStringLiteral("displays"), QString::number(snapshot.displays.size())},
    };
}

} // namespace

SpaceMonitor::SpaceMonitor(std::shared_ptr<SpaceInventorySnapshotProviding> inventorySource,
                           std::shared_ptr<DiagnosticsLogging> diagnostics, ActiveDesktopResolver resolver,
                           std::shared_ptr<PlatformNotificationSource> activeSpaceNotifications,
                           std::shared_ptr<PlatformNotificationSource> screenParameterNotifications,
                           std::shared_ptr<PlatformNotificationSource> desktopLayoutNotifications, QObject* parent)
    : QObject(parent)
    , m_inventorySource(std::move(inventorySource))
    , m_resolver(resolver)
    , m_diagnostics(std::move(diagnostics))
    , m_activeSpaceNotifications(std::move(activeSpaceNotifications))
    , m_screenParameterNotifications(std::move(screenParameterNotifications))
    , m_desktopLayoutNotifications(std::move(desktopLayoutNotifications))
{
}

SpaceMonitor::~SpaceMonitor() = default;

void SpaceMonitor::start()
{
    if (m_activeSpaceObserver) {
        return;
    }
    m_previousSnapshot = m_inventorySource->latestInventorySnapshot();
    observeActiveSpaceChanges();
    observeScreenParameters();
    observeDesktopLayout();
    if (!m_previousSnapshot) {
        captureInitialInventory();
    }
}

void SpaceMonitor::stop()
{
    m_activeSpaceObserver.reset();
    m_screenObserver.reset();
    m_desktopLayoutObserver.reset();
    if (m_initialInventoryTask) {
        m_initialInventoryTask->cancel();
        m_initialInventoryTask.reset();
    }
}

void SpaceMonitor::observeActiveSpaceChanges()
{
    QPointer<SpaceMonitor> self(this);
    m_activeSpaceObserver = m_activeSpaceNotifications->addObserver([self] {
        if (self) {
            ++self->m_desktopChangesSeen;
            detach(self->handleActiveSpaceChange());
        }
    });
}

void SpaceMonitor::observeDesktopLayout()
{
    if (!m_desktopLayoutNotifications) {
        return;
    }
    // A snapshot captured before a rename, a new or removed desktop or a reorder may no longer
    // name the desktop that shows; and where the window manager keeps the current index, another
    // desktop may now show without any switch being announced.
    QPointer<SpaceMonitor> self(this);
    m_desktopLayoutObserver = m_desktopLayoutNotifications->addObserver([self] {
        if (self) {
            ++self->m_desktopChangesSeen;
            detach(self->handleDesktopLayoutChange());
        }
    });
}

void SpaceMonitor::observeScreenParameters()
{
    QPointer<SpaceMonitor> self(this);
    m_screenObserver = m_screenParameterNotifications->addObserver([self] {
        if (self) {
            detach(self->handleScreenParametersChange());
        }
    });
}

void SpaceMonitor::captureInitialInventory()
{
    if (m_initialInventoryTask) {
        m_initialInventoryTask->cancel();
    }
    QPointer<SpaceMonitor> self(this);
    m_initialInventoryTask.emplace([self](std::stop_token) -> QCoro::Task<> {
        co_await nextTurn();
        if (self) {
            co_await self->runInitialCapture();
        }
    });
}

bool SpaceMonitor::acceptCapture(quint64 sequence)
{
    if (sequence < m_lastHandledSequence) {
        return false;
    }
    m_lastHandledSequence = sequence;
    return true;
}

QCoro::Task<> SpaceMonitor::log(DiagnosticLevel level, QString message, QMap<QString, QString> context)
{
    DiagnosticEvent event = DiagnosticEvent::now(level, DiagnosticCategory::monitor, std::move(message), std::move(context));
    auto diagnostics = m_diagnostics;
    co_await diagnostics->log(std::move(event));
}

QCoro::Task<> SpaceMonitor::reportSkip(SpaceMonitorSkip skip, InventoryRefreshReason reason, QMap<QString, QString> context)
{
    QMap<QString, QString> merged{{QStringLiteral("reason"), rawValue(reason)}};
    for (auto it = context.constBegin(); it != context.constEnd(); ++it) {
        if (!merged.contains(it.key())) {
            merged.insert(it.key(), it.value());
        }
    }
    co_await log(DiagnosticLevel::warning, QStringLiteral("Space monitor skipped: ") + skip.description(), std::move(merged));
}

QCoro::Task<> SpaceMonitor::reportNoSnapshot(const SpaceInventoryCaptureResult& result, InventoryRefreshReason reason)
{
    const SpaceMonitorSkip skip = SpaceMonitorSkip::inventoryFailed(result.summaryMessage());
    QPointer<SpaceMonitor> self(this);
    co_await reportSkip(skip, reason, result.diagnosticsContext());
    if (self) {
        self->m_events.push(SpaceMonitorEvent::skipped(skip, reason));
    }
}

// Every handler below holds the monitor weakly and checks it after each wait. Captures are
// numbered when they start; a capture that returns after a newer one has been handled is stale:
// it neither moves the baseline nor yields, so the stream follows the order of the changes.
// A failed capture carries no layout: it is always reported and never makes an older
// successful capture stale, so the next snapshot is still compared with the last good baseline.
QCoro::Task<std::optional<SpaceMonitor::Capture>> SpaceMonitor::capture(InventoryRefreshReason reason)
{
    QPointer<SpaceMonitor> self(this);
    const quint64 sequence = m_nextCaptureSequence++;
    auto source = m_inventorySource;
    const SpaceInventoryCaptureResult result = co_await source->refresh(reason);
    if (!self) {
        co_return std::nullopt;
    }
    if (!result.snapshot()) {
        co_await self->reportNoSnapshot(result, reason);
        co_return std::nullopt;
    }
    Capture captured;
    captured.snapshot = *result.snapshot();
    captured.isCurrent = self->acceptCapture(sequence);
    co_return captured;
}

QCoro::Task<> SpaceMonitor::handleActiveSpaceChange()
{
    QPointer<SpaceMonitor> self(this);
    const quint64 changesSeen = m_desktopChangesSeen;
    const std::optional<Capture> captured = co_await capture(InventoryRefreshReason::activeSpaceChanged);
    if (!self || !captured || !captured->isCurrent) {
        co_return;
    }
    co_await self->resolveSwitch(captured->snapshot, changesSeen, InventoryRefreshReason::activeSpaceChanged, true);
}

// Yields a switch only when another desktop now shows; the same one still showing is no skip of
// anything the user did, so nothing is reported then.
QCoro::Task<> SpaceMonitor::handleDesktopLayoutChange()
{
    QPointer<SpaceMonitor> self(this);
    const quint64 changesSeen = m_desktopChangesSeen;
    const std::optional<Capture> captured = co_await capture(InventoryRefreshReason::desktopLayoutChanged);
    if (!self || !captured || !captured->isCurrent) {
        co_return;
    }
    co_await self->resolveSwitch(captured->snapshot, changesSeen, InventoryRefreshReason::desktopLayoutChanged, false);
}

void SpaceMonitor::takeCheckCapture(SpaceInventorySnapshot snapshot, quint64 changesSeenBeforeCapture)
{
    if (!isStarted()) {
        return;
    }
    // Every capture still under way began before it, so none of them moves the baseline after it.
    m_lastHandledSequence = m_nextCaptureSequence++;
    // The run's own entry says that its desktop no longer shows; that the same one still shows
    // here is no news either.
    detach(resolveSwitch(std::move(snapshot), changesSeenBeforeCapture, InventoryRefreshReason::activeSpaceChanged, false));
}

QCoro::Task<> SpaceMonitor::resolveSwitch(SpaceInventorySnapshot snapshot, quint64 changesSeen,
                                          InventoryRefreshReason reason, bool noChangeIsNews)
{
    QPointer<SpaceMonitor> self(this);
    const ActiveDesktopResolution resolution = m_resolver.resolveAutomaticSwitch(m_previousSnapshot, snapshot);
    m_previousSnapshot = snapshot;
    if (resolution.target) {
        // The entry is handed to the logger first and keeps its place; the event need not wait for its write.
        detach(log(DiagnosticLevel::info, QStringLiteral("Desktop switch target resolved."),
                   resolution.target->diagnosticsContext()));
        m_events.push(SpaceMonitorEvent::activeDesktopChanged(*resolution.target, std::move(snapshot), changesSeen));
        co_return;
    }
    const SpaceMonitorSkip skip = resolution.skip.value_or(SpaceMonitorSkip::noChangeDetected());
    if (skip.kind == SpaceMonitorSkip::Kind::noChangeDetected && !noChangeIsNews) {
        co_return;
    }
    co_await reportSkip(skip, reason, {});
    if (self) {
        self->m_events.push(SpaceMonitorEvent::skipped(skip, reason));
    }
}

QCoro::Task<> SpaceMonitor::handleScreenParametersChange()
{
    QPointer<SpaceMonitor> self(this);
    const std::optional<Capture> captured = co_await capture(InventoryRefreshReason::screenParametersChanged);
    if (!self || !captured || !captured->isCurrent) {
        co_return;
    }
    const SpaceInventorySnapshot& snapshot = captured->snapshot;
    self->m_previousSnapshot = snapshot;
    co_await self->log(DiagnosticLevel::info,
                       QStringLiteral("Screen parameters changed; inventory refreshed without scheduling rules."),
                       countContext(snapshot));
    if (self) {
        self->m_events.push(SpaceMonitorEvent::inventoryRefreshed(snapshot));
    }
}

QCoro::Task<> SpaceMonitor::runInitialCapture()
{
    QPointer<SpaceMonitor> self(this);
    const std::optional<Capture> captured = co_await capture(InventoryRefreshReason::appLaunch);
    if (!self || !captured || !captured->isCurrent) {
        co_return;
    }
    const SpaceInventorySnapshot& snapshot = captured->snapshot;
    self->m_previousSnapshot = snapshot;
    co_await self->log(DiagnosticLevel::info, QStringLiteral("Initial monitor inventory captured."), countContext(snapshot));
    if (self) {
        self->m_events.push(SpaceMonitorEvent::inventoryRefreshed(snapshot));
    }
}

QCoro::Task<> SpaceMonitor::requestManualApply()
{
    QPointer<SpaceMonitor> self(this);
    const std::optional<Capture> captured = co_await capture(InventoryRefreshReason::manualApply);
    if (!self || !captured) {
        co_return;
    }
    const SpaceInventorySnapshot& snapshot = captured->snapshot;
    // The user's request is always answered; only a current capture moves the baseline.
    if (captured->isCurrent) {
        self->m_previousSnapshot = snapshot;
    }
    const ActiveDesktopResolution resolution = self->m_resolver.resolveManualApply(snapshot);
    if (resolution.target) {
        co_await self->log(DiagnosticLevel::info, QStringLiteral("Manual apply target resolved."),
                           resolution.target->diagnosticsContext());
        if (self) {
            self->m_events.push(SpaceMonitorEvent::manualApplyRequested(*resolution.target, snapshot));
        }
    } else {
        const SpaceMonitorSkip skip = resolution.skip.value_or(SpaceMonitorSkip::unresolvedActiveDesktop());
        co_await self->reportSkip(skip, InventoryRefreshReason::manualApply, {});
        if (self) {
            self->m_events.push(SpaceMonitorEvent::skipped(skip, InventoryRefreshReason::manualApply));
        }
    }
}

} // namespace varnulo
