#pragma once

#include "SpaceInventory/SpaceInventoryProviding.h"
#include "SpaceInventory/SpaceInventorySnapshotProviding.h"
#include "SpaceInventory/SpaceReconciler.h"
#include "Support/TaskHandle.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

namespace varnulo {

class ConfigurationStoring;
class DiagnosticsLogging;

// Keeps the live Space inventory: captures, keeps the latest snapshot, reconciles and saves.
// Main thread only.
class SpaceInventoryCoordinator : public QObject, public SpaceInventorySnapshotProviding {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds periodicRefreshInterval{90'000};

    // `inventoryService` is the host's (the composition root builds it over the platform's clients).
    SpaceInventoryCoordinator(std::shared_ptr<ConfigurationStoring> configurationStore,
                              std::shared_ptr<SpaceInventoryProviding> inventoryService,
                              SpaceReconciler reconciler,
                              std::shared_ptr<DiagnosticsLogging> diagnostics,
                              QObject* parent = nullptr);
    ~SpaceInventoryCoordinator() override;

    std::optional<SpaceInventorySnapshot> latestInventorySnapshot() const override;
    QCoro::Task<SpaceInventoryCaptureResult> refresh(InventoryRefreshReason reason) override;

    // Fire and forget; cancels the previous request's task (which still runs its refresh to the end).
    void requestRefresh(InventoryRefreshReason reason);
    void startPeriodicRefresh();
    void stop();

    const std::optional<ReconciliationResult>& latestReconciliation() const { return m_latestReconciliation; }
    bool isPeriodicRefreshRunning() const { return m_periodicRefreshTimer != nullptr; }
    // Refreshes that have started and not yet handed in their last entry.
    int refreshesInProgress() const { return *m_refreshesInProgress; }
    // Tests shorten the period; the application keeps periodicRefreshInterval.
    void setPeriodicRefreshIntervalForTesting(std::chrono::milliseconds interval) { m_periodicInterval = interval; }

    static QString captureFailureMessage(const SpaceInventoryCaptureResult& result);
    static QMap<QString, QString> failureDiagnosticsContext(const SpaceInventoryFailure& failure);

signals:
    // A capture gave a snapshot and its reconciliation was saved (or failed to be): windows that
    // show the desktops read both again.
    void inventoryCaptured();

private:
    std::shared_ptr<ConfigurationStoring> m_configurationStore;
    std::shared_ptr<SpaceInventoryProviding> m_inventoryService;
    SpaceReconciler m_reconciler;
    std::shared_ptr<DiagnosticsLogging> m_diagnostics;
    QTimer* m_periodicRefreshTimer = nullptr;
    std::chrono::milliseconds m_periodicInterval = periodicRefreshInterval;
    std::optional<TaskHandle> m_refreshTask;
    std::optional<SpaceInventorySnapshot> m_latestInventory;
    std::optional<ReconciliationResult> m_latestReconciliation;
    std::shared_ptr<int> m_refreshesInProgress = std::make_shared<int>(0);
    // Moves on at every stop: a requested refresh that has not begun by then never begins.
    quint64 m_stops = 0;
};

} // namespace varnulo
