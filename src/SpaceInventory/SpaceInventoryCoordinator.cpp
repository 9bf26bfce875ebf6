/*
 * Drives one Space inventory refresh from start to end: ask the inventory service for a capture,
 * keep its snapshot as the latest, reconcile the stored configuration with it and save that
 * through the store, then hand one diagnostic event to the logger and emit inventoryCaptured.
 * requestRefresh runs a refresh on a later event-loop turn, in a task that replaces the previous
 * request's task. startPeriodicRefresh turns each timer tick into such a request. stop moves
 * m_stops on, so a request that has not yet begun gives up. The helpers in the unnamed namespace
 * build the capture-failed, reconciliation-failed and refresh-completed events.
 */
#include "SpaceInventory/SpaceInventoryCoordinator.h"

#include "Configuration/ConfigurationStoring.h"
#include "Diagnostics/DiagnosticsLogging.h"
#include "Support/Detach.h"
#include "Support/EventLoopPost.h"
#include "Support/ScopedCount.h"

#include <QPointer>

#include <algorithm>

namespace varnulo {

namespace {

// The event's own keys win; the second map only adds keys.
void mergeMissing(QMap<QString, QString>& context, const QMap<QString, QString>& additions)
{
    for (auto it = additions.constBegin(); it != additions.constEnd(); ++it) {
        // Example: context {reason: manual} merged with {reason: X, kind: K} gives {reason:
        // manual, kind: K}, so the refresh's own reason survives even though a failure's
        // rawDetails carries its own "reason".
        if (!context.contains(it.key())) {
            context.insert(it.key(), it.value());
        }
    }
}

// Error event for a capture that gave no snapshot; the failure's fields are merged in under the
// event's "reason", and the message comes from captureFailureMessage.
DiagnosticEvent captureFailedEvent(const SpaceInventoryCaptureResult& result, const QString& reasonName)
{
    QMap<QString, QString> context{{QStringLiteral("reason"), reasonName}};
    // The optional is checked rather than assumed; without a failure the event carries only the
    // reason.
    if (result.failure()) {
        mergeMissing(context, SpaceInventoryCoordinator::failureDiagnosticsContext(*result.failure()));
    }
    return DiagnosticEvent::now(DiagnosticLevel::error, DiagnosticCategory::inventory,
                     SpaceInventoryCoordinator::captureFailureMessage(result), std::move(context));
}

DiagnosticEvent reconciliationFailedEvent(const QString& reasonName, const QString& error)
{
    return DiagnosticEvent::now(DiagnosticLevel::error, DiagnosticCategory::reconciliation,
                     QStringLiteral("Inventory reconciliation failed."),
                     {{QStringLiteral("reason"), reasonName}, {QStringLiteral("error"), error}});
}

// Success gives an info event; degraded gives a warning and adds the failure's fields, because a
// degraded result still reaches this point with a snapshot.
DiagnosticEvent refreshCompletedEvent(const SpaceInventoryCaptureResult& result, const SpaceInventorySnapshot& snapshot,
                                      const QString& reasonName, qsizetype changeCount)
{
    QMap<QString, QString> context{
        {QStringLiteral("reason"), reasonName},
        {QStringLiteral("spaces"), QString::number(snapshot.spaces.size())},
        {QStringLiteral("displays"), QString::number(snapshot.displays.size())},
        {QStringLiteral("reconciliationChanges"), QString::number(changeCount)},
    };
    const bool degraded = result.isDegraded();
    if (degraded && result.failure()) {
        mergeMissing(context, SpaceInventoryCoordinator::failureDiagnosticsContext(*result.failure()));
    }
    return DiagnosticEvent::now(degraded ? DiagnosticLevel::warning : DiagnosticLevel::info, DiagnosticCategory::inventory,
                     degraded ? QStringLiteral("Inventory refresh completed with degraded data.")
                              : QStringLiteral("Inventory refresh completed."),
                     std::move(context));
}

// Replaces the configuration the store hands over by its reconciliation with the snapshot.
std::function<void(AppConfiguration&)> reconcileTransform(SpaceReconciler reconciler,
                                                          std::shared_ptr<const SpaceInventorySnapshot> snapshot)
{
    // The reconciler is captured by value and the snapshot by shared pointer, so the closure owns
    // everything it reads and does not rely on the refresh's locals.
    return [reconciler, snapshot](AppConfiguration& configuration) {
        // Only the reconciled configuration is kept; this reconcile's change list is dropped, and
        // the logged change count comes from the refresh's own first reconcile.
        configuration = reconciler.reconcile(configuration, *snapshot).configuration;
    };
}

} // namespace

SpaceInventoryCoordinator::SpaceInventoryCoordinator(std::shared_ptr<ConfigurationStoring> configurationStore,
                                                     std::shared_ptr<SpaceInventoryProviding> inventoryService,
                                                     SpaceReconciler reconciler,
                                                     std::shared_ptr<DiagnosticsLogging> diagnostics, QObject* parent)
    : QObject(parent)
    , m_configurationStore(std::move(configurationStore))
    , m_inventoryService(std::move(inventoryService))
    , m_reconciler(reconciler)
    , m_diagnostics(std::move(diagnostics))
{
}

SpaceInventoryCoordinator::~SpaceInventoryCoordinator() = default;

std::optional<SpaceInventorySnapshot> SpaceInventoryCoordinator::latestInventorySnapshot() const
{
    return m_latestInventory;
}

QString SpaceInventoryCoordinator::captureFailureMessage(const SpaceInventoryCaptureResult& result)
{
    // Degraded results have a failure, so they also get the "failed" text with their kind and
    // message; only success or a missing failure gets the success text.
    if (result.isSuccess() || !result.failure()) {
        return QStringLiteral("Inventory capture succeeded.");
    }
    // The kind's raw text, one space, then the failure's message.
    return QStringLiteral("Inventory capture failed: ") + rawValue(result.failure()->kind) + QLatin1Char(' ')
           + result.failure()->message;
}

QMap<QString, QString> SpaceInventoryCoordinator::failureDiagnosticsContext(const SpaceInventoryFailure& failure)
{
    // Starts from rawDetails, so keys such as "reason" or "spaceCount" stay; insert then
    // overwrites any raw key named kind, message or macOSVersion with the typed field.
    QMap<QString, QString> context = failure.rawDetails;
    context.insert(QStringLiteral("kind"), rawValue(failure.kind));
    context.insert(QStringLiteral("message"), failure.message);
    context.insert(QStringLiteral("macOSVersion"), failure.macOSVersion);
    if (!failure.failedSymbols.isEmpty()) {
        context.insert(QStringLiteral("failedSymbols"), failure.failedSymbols.join(QLatin1Char(',')));
    }
    if (!failure.partialPlistKnownSpaceUUIDs.isEmpty()) {
        QStringList uuids;
        for (const auto& uuid : failure.partialPlistKnownSpaceUUIDs) {
            uuids.append(uuid.rawValue);
        }
        // QSet iteration order is not fixed, so the list is sorted to make the logged string the
        // same across runs; case-sensitive ordering puts "A" before "a" before "b".
        std::sort(uuids.begin(), uuids.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseSensitive) < 0;
        });
        context.insert(QStringLiteral("partialPlistKnownSpaceUUIDs"), uuids.join(QLatin1Char(',')));
    }
    return context;
}

QCoro::Task<SpaceInventoryCaptureResult> SpaceInventoryCoordinator::refresh(InventoryRefreshReason reason)
{
    // Collaborators are held strongly for the whole refresh, so it runs to its end even if the
    // coordinator goes away in between; the coordinator's own fields are touched only while it lives.
    QPointer<SpaceInventoryCoordinator> self(this);
    auto inventoryService = m_inventoryService;
    auto store = m_configurationStore;
    auto diagnostics = m_diagnostics;
    const SpaceReconciler reconciler = m_reconciler;
    const QString reasonName = rawValue(reason);
    // Lives as long as this coroutine frame, so it covers every co_return below, early ones
    // included.
    const ScopedCount inProgress(m_refreshesInProgress);

    // A single await; the service's contract is never to throw, so all outcomes arrive as success,
    // degraded or failure.
    SpaceInventoryCaptureResult result = co_await inventoryService->captureInventory(reason);

    // Each outcome is handed to the logger, which keeps it in call order; the capture's callers
    // need nothing from its write, so the refresh does not wait for it.
    if (!result.snapshot()) {
        // With no snapshot, nothing is stored, the configuration is untouched and no signal is
        // emitted.
        detach(diagnostics->log(captureFailedEvent(result, reasonName)));
        co_return result;
    }

    // One immutable copy, shared by this frame and the transform closure handed to the store.
    const auto snapshot = std::make_shared<const SpaceInventorySnapshot>(*result.snapshot());
    if (self) {
        // Stored before reconciliation, so a degraded snapshot, or one whose save later fails,
        // still becomes the latest inventory.
        self->m_latestInventory = *snapshot;
    }

    std::optional<ReconciliationResult> firstReconciliation;
    QString saveError;
    try {
        const AppConfiguration loaded = co_await store->loadConfiguration();
        // Reconciled twice: here on the loaded copy, to get the change list kept in
        // m_latestReconciliation, and again inside updateConfiguration on whatever configuration
        // the store passes the transform.
        firstReconciliation = reconciler.reconcile(loaded, *snapshot);
        auto transform = reconcileTransform(reconciler, snapshot);
        co_await store->updateConfiguration(std::move(transform));
    } catch (...) {
        saveError = describeCurrentException();
        // A reconciliation computed before a failing update is discarded, so a failed save is
        // reported as a failure even though reconcile itself succeeded.
        firstReconciliation.reset();
    }

    // The previous m_latestReconciliation stays in place, but the signal still fires because a new
    // snapshot was stored.
    if (!firstReconciliation) {
        detach(diagnostics->log(reconciliationFailedEvent(reasonName, saveError)));
        if (self) {
            emit self->inventoryCaptured();
        }
        co_return result;
    }

    // Read before the move below empties the value.
    const qsizetype changeCount = firstReconciliation->changes.size();
    if (self) {
        self->m_latestReconciliation = std::move(*firstReconciliation);
    }
    detach(diagnostics->log(refreshCompletedEvent(result, *snapshot, reasonName, changeCount)));
    if (self) {
        emit self->inventoryCaptured();
    }
    co_return result;
}

// Example: a request made while m_stops is 0, followed by stop() before the next turn, finds
// m_stops at 1 and returns without refreshing; a destroyed coordinator likewise ends it through
// the null QPointer.
void SpaceInventoryCoordinator::requestRefresh(InventoryRefreshReason reason)
{
    if (m_refreshTask) {
        m_refreshTask->cancel(); // drops the interest only; the refresh under way runs to its end
    }
    QPointer<SpaceInventoryCoordinator> self(this);
    const quint64 stops = m_stops;
    m_refreshTask.emplace([self, reason, stops](std::stop_token) -> QCoro::Task<> {
        // Runs on a later turn, like a newly started task.
        co_await nextTurn();
        if (!self || self->m_stops != stops) {
            co_return;
        }
        co_await self->refresh(reason);
    });
}

void SpaceInventoryCoordinator::startPeriodicRefresh()
{
    // A second start replaces the timer instead of adding one; deleteLater defers its deletion to
    // the event loop.
    if (m_periodicRefreshTimer) {
        m_periodicRefreshTimer->stop();
        m_periodicRefreshTimer->deleteLater();
        m_periodicRefreshTimer = nullptr;
    }
    m_periodicRefreshTimer = new QTimer(this);
    m_periodicRefreshTimer->setInterval(m_periodicInterval);
    m_periodicRefreshTimer->setSingleShot(false);
    QPointer<SpaceInventoryCoordinator> self(this);
    // Each tick posts to the next turn and then goes through requestRefresh, so periodic refreshes
    // replace pending requests just like other callers do.
    connect(m_periodicRefreshTimer, &QTimer::timeout, this, [self] {
        postToNextTurn([self] {
            if (self) {
                self->requestRefresh(InventoryRefreshReason::periodicRefresh);
            }
        });
    });
    m_periodicRefreshTimer->start();
}

void SpaceInventoryCoordinator::stop()
{
    // Moved on first, so any request task waiting for its next turn sees the new value and never
    // starts its refresh.
    ++m_stops;
    if (m_periodicRefreshTimer) {
        m_periodicRefreshTimer->stop();
        m_periodicRefreshTimer->deleteLater();
        m_periodicRefreshTimer = nullptr;
    }
    if (m_refreshTask) {
        m_refreshTask->cancel();
        m_refreshTask.reset();
    }
}

} // namespace varnulo
