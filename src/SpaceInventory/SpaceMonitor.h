#pragma once

#include "Diagnostics/DiagnosticEvent.h"
#include "SpaceInventory/ActiveDesktopResolver.h"
#include "SpaceInventory/InventoryRefreshReason.h"
#include "SpaceInventory/PlatformNotificationSource.h"
#include "SpaceInventory/SpaceInventorySnapshotProviding.h"
#include "SpaceInventory/SpaceMonitoring.h"
#include "Support/TaskHandle.h"

#include <QObject>

#include <memory>

namespace varnulo {

class DiagnosticsLogging;

// Watches active-Space, desktop-layout and screen changes, captures through its inventory source,
// resolves the active desktop and yields one event per outcome (a layout change only when another
// desktop now shows, or none can be told). Main thread only.
class SpaceMonitor : public QObject, public SpaceMonitoring {
    Q_OBJECT
public:
    SpaceMonitor(std::shared_ptr<SpaceInventorySnapshotProviding> inventorySource,
                 std::shared_ptr<DiagnosticsLogging> diagnostics,
                 ActiveDesktopResolver resolver,
                 std::shared_ptr<PlatformNotificationSource> activeSpaceNotifications,
                 std::shared_ptr<PlatformNotificationSource> screenParameterNotifications,
                 std::shared_ptr<PlatformNotificationSource> desktopLayoutNotifications = nullptr,
                 QObject* parent = nullptr);
    ~SpaceMonitor() override;

    AsyncQueue<SpaceMonitorEvent>& events() override { return m_events; }
    void start() override;
    void stop() override;
    QCoro::Task<> requestManualApply() override;

    bool isStarted() const { return m_activeSpaceObserver != nullptr; }
    // Desktop changes noticed while started: active-Space changes and, with the layout
    // notification, desktops renamed, added, removed or reordered. Counted when they are noticed,
    // before their capture, so a snapshot captured earlier can be told apart from what shows now.
    quint64 desktopChangesSeen() const { return m_desktopChangesSeen; }
    const std::optional<SpaceInventorySnapshot>& previousSnapshot() const { return m_previousSnapshot; }
    // A rule run's check that found another desktop showing than the run's target, handed over at
    // once with the count at which it began. No desktop change came while it was captured (the run
    // reads again otherwise), so the captures of earlier changes began before it and those of
    // later ones begin after: it is the newest capture now. It is resolved against the baseline
    // like a switch's capture, so that the desktop that shows gets its run also when the user went
    // away and back before the monitor's own captures read; the same desktop still showing says
    // nothing. Ignored while stopped.
    void takeCheckCapture(SpaceInventorySnapshot snapshot, quint64 changesSeenBeforeCapture);

private:
    // A capture that gave a snapshot; `isCurrent` is false when a newer capture was handled first.
    struct Capture {
        SpaceInventorySnapshot snapshot;
        bool isCurrent = false;
    };

    void observeActiveSpaceChanges();
    void observeScreenParameters();
    void observeDesktopLayout();
    void captureInitialInventory();
    QCoro::Task<> handleActiveSpaceChange();
    QCoro::Task<> handleDesktopLayoutChange();
    QCoro::Task<> handleScreenParametersChange();
    // Resolves a current capture against the baseline, which it then replaces, and yields the
    // switch or reports the skip; "no change" only when `noChangeIsNews`.
    QCoro::Task<> resolveSwitch(SpaceInventorySnapshot snapshot, quint64 changesSeen, InventoryRefreshReason reason,
                                bool noChangeIsNews);
    QCoro::Task<> runInitialCapture();
    QCoro::Task<> reportSkip(SpaceMonitorSkip skip, InventoryRefreshReason reason, QMap<QString, QString> context);
    QCoro::Task<> reportNoSnapshot(const SpaceInventoryCaptureResult& result, InventoryRefreshReason reason);
    QCoro::Task<> log(DiagnosticLevel level, QString message, QMap<QString, QString> context);
    // Numbers a capture as it starts, reports a failed one as a skip and marks a current one
    // handled. None when the capture failed or the monitor went away meanwhile.
    QCoro::Task<std::optional<Capture>> capture(InventoryRefreshReason reason);
    // Captures are numbered as they start; a snapshot older than the last one handled is stale.
    bool acceptCapture(quint64 sequence);

    AsyncQueue<SpaceMonitorEvent> m_events;
    std::shared_ptr<SpaceInventorySnapshotProviding> m_inventorySource;
    ActiveDesktopResolver m_resolver;
    std::shared_ptr<DiagnosticsLogging> m_diagnostics;
    std::shared_ptr<PlatformNotificationSource> m_activeSpaceNotifications;
    std::shared_ptr<PlatformNotificationSource> m_screenParameterNotifications;
    std::shared_ptr<PlatformNotificationSource> m_desktopLayoutNotifications;
    std::unique_ptr<NotificationObservation> m_activeSpaceObserver;
    std::unique_ptr<NotificationObservation> m_screenObserver;
    std::unique_ptr<NotificationObservation> m_desktopLayoutObserver;
    std::optional<TaskHandle> m_initialInventoryTask;
    std::optional<SpaceInventorySnapshot> m_previousSnapshot;
    quint64 m_nextCaptureSequence = 1;
    quint64 m_desktopChangesSeen = 0;
    quint64 m_lastHandledSequence = 0;
};

} // namespace varnulo
