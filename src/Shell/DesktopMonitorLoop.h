#pragma once

#include "App/StatusMenuController.h"
#include "Shell/AutomationMachinery.h"
#include "Shell/ShellStores.h"
#include "Support/TaskHandle.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace varnulo {

// The loop from the Space monitor to the rule scheduler, and the status it keeps in the status
// menu. The loop and the monitor start once per process, after the first capture that gives a
// snapshot (captures are retried until one does); the loop then takes the monitor's events one at
// a time. Every status line is built here from the latest capture's outcome. The launch, the menu
// commands and the onboarding completion call in to record captures, start the monitor and
// refresh the status; termination stops it for good. Main thread only.
class DesktopMonitorLoop final : public QObject {
    Q_OBJECT
public:
    DesktopMonitorLoop(const AutomationMachinery& machinery, ShellStores stores,
                       std::chrono::milliseconds firstCaptureRetryDelay, std::chrono::milliseconds maximumCaptureRetryDelay);
    ~DesktopMonitorLoop() override;

    // The status menu, built by the menu commands at launch; its status is kept from here on.
    void setStatusMenu(std::unique_ptr<StatusMenuController> controller);
    StatusMenuController* statusMenuController() const { return m_statusMenuController.get(); }

    // Starts the loop and then the monitor when the capture gave a snapshot, once per process.
    void startSpaceMonitorIfNeeded(std::shared_ptr<SpaceMonitor> monitor, std::shared_ptr<RuleScheduler> scheduler,
                                   const SpaceInventoryCaptureResult& result);
    // While no capture has given a snapshot: capture again, each wait twice the last, up to the maximum.
    void startFirstCaptureRetry();
    void recordInventoryCaptureResult(const SpaceInventoryCaptureResult& result);

    void updateStatusMenu(const AppConfiguration& configuration, std::optional<UserSettings> settings);
    QCoro::Task<> refreshMenuStatus();
    // The status line while the configuration file cannot be loaded: it names the storage problem.
    void showConfigurationLoadFailure(const QString& error, const UserSettings& settings);
    // Text of a skip as the loop logs it: the case name, with the failure text for inventoryFailed.
    static QString skipText(const SpaceMonitorSkip& skip);

    // Termination: cancels the loop and the retry, stops the monitor; nothing starts again.
    void stop();
    // The loop and the retry that stop cancelled have returned.
    bool workEnded() const;

    bool monitorStarted() const { return m_monitorStarted; }
    bool isMonitorEventLoopRunning() const { return m_monitorEventsTask && m_monitorEventsTask->isRunning(); }
    bool isRetryingFirstCapture() const { return m_firstCaptureRetryTask && m_firstCaptureRetryTask->isRunning(); }
    const std::optional<QString>& latestInventoryFailureMessage() const { return m_latestInventoryFailureMessage; }

private:
    void startMonitorEventLoop(std::shared_ptr<SpaceMonitor> monitor, std::shared_ptr<RuleScheduler> scheduler);
    static QString configurationLoadFailureText(const QString& error);
    // "Automation is not running: " and the reason, while a failed capture keeps the loop stopped.
    static QString automationNotRunningMessage(const QString& failure);
    static QCoro::Task<> monitorEventLoop(QPointer<DesktopMonitorLoop> self, std::shared_ptr<SpaceMonitor> monitor,
                                          std::weak_ptr<RuleScheduler> weakScheduler,
                                          std::shared_ptr<DiagnosticsLogging> diagnostics, std::stop_token token);
    static QCoro::Task<> firstCaptureRetry(QPointer<DesktopMonitorLoop> self, std::chrono::milliseconds delay,
                                           std::chrono::milliseconds maximum, std::stop_token token);

    const AutomationMachinery& m_machinery;
    ShellStores m_stores;
    const std::chrono::milliseconds m_firstCaptureRetryDelay;
    const std::chrono::milliseconds m_maximumCaptureRetryDelay;
    std::unique_ptr<StatusMenuController> m_statusMenuController;
    std::optional<TaskHandle> m_monitorEventsTask;
    std::optional<TaskHandle> m_firstCaptureRetryTask;
    // What stop cancelled, kept until it has unwound.
    std::vector<TaskHandle> m_endingTasks;
    bool m_monitorStarted = false;
    bool m_stopped = false;
    std::optional<QString> m_latestInventoryFailureMessage;
};

} // namespace varnulo
