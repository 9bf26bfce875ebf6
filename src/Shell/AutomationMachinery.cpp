/*
 * Builds the automation objects once from the host services and the shared stores, and answers
 * whether settings changes may still be under way. build makes the inventory coordinator, then one
 * process runner shared by the rule pipeline and both previews, then the failure notifier, the
 * Space monitor and the rule scheduler, and only then stores them in the members. The scheduler
 * reaches the monitor only through two callbacks that hold it weakly. changesRunning reads the
 * scheduler and the runner, and gives false before build has run.
 */
#include "Shell/AutomationMachinery.h"

#include "Automation/ActionPipeline.h"
#include "Automation/DefaultCustomExecutors.h"
#include "Automation/ProcessRunner.h"
#include "Automation/UserNotificationActionFailureNotifier.h"
#include "SpaceInventory/SpaceReconciler.h"

namespace varnulo {

void AutomationMachinery::build(const AppPlatform& platform, const ShellStores& stores)
{
    // A host without an inventory service gives the coordinator none, as the optional desktop
    // layout source below does; makeNotificationCenter and the active-space and screen-parameter
    // sources are called without a check, so the platform must set them.
    auto coordinator = std::make_shared<SpaceInventoryCoordinator>(
        stores.configuration(), platform.makeInventoryService ? platform.makeInventoryService() : nullptr,
        SpaceReconciler{}, stores.logger());
    // Rule runs and both previews share one runner, so that what they asked to end can be told
    // apart from the demo's own.
    auto runner = std::make_shared<ProcessRunner>();
    auto pipeline = std::make_shared<ActionPipeline>(runner, platform.toolPaths, platform.expandTilde);
    auto notifier = std::make_shared<UserNotificationActionFailureNotifier>(platform.makeNotificationCenter());
    auto monitor = std::make_shared<SpaceMonitor>(
        coordinator, stores.logger(), ActiveDesktopResolver{}, platform.makeActiveSpaceNotifications(),
        platform.makeScreenParameterNotifications(),
        platform.makeDesktopLayoutNotifications ? platform.makeDesktopLayoutNotifications() : nullptr);
    // A run acts only while no desktop change noticed by the monitor followed the capture it relies
    // on; a check that finds another desktop showing tells the monitor.
    const std::weak_ptr<SpaceMonitor> weakMonitor = monitor;
    // Both callbacks hold the monitor weakly: once it is gone, desktopChangesSeen reads 0 and a
    // check capture is dropped.
    RuleScheduler::MonitorLink monitorLink{
        .desktopChangesSeen = [weakMonitor] {
            const std::shared_ptr<SpaceMonitor> current = weakMonitor.lock();
            return current ? current->desktopChangesSeen() : 0;
        },
        .anotherDesktopShows = [weakMonitor](SpaceInventorySnapshot snapshot, quint64 changesSeenBeforeCapture) {
            if (const std::shared_ptr<SpaceMonitor> current = weakMonitor.lock()) {
                current->takeCheckCapture(std::move(snapshot), changesSeenBeforeCapture);
            }
        },
    };
    auto scheduler = std::make_shared<RuleScheduler>(stores.configuration(), stores.userSettings(), coordinator, pipeline,
                                                     stores.logger(), notifier, std::move(monitorLink));
    auto customPreview = std::make_shared<CustomActionPreviewRunner>(
        defaultCustomExecutors(runner, platform.toolPaths, platform.expandTilde), stores.logger());
    // The desktop preview gets a pipeline of its own, built over the same runner and tool paths as
    // the rule pipeline.
    auto desktopPreview = std::make_shared<DesktopActionPreviewRunner>(
        stores.logger(), std::make_shared<ActionPipeline>(runner, platform.toolPaths, platform.expandTilde));

    // The members are assigned only after every object is built, so a throw part way through
    // leaves them as they were.
    m_spaceInventoryCoordinator = coordinator;
    m_ruleScheduler = scheduler;
    m_changeRunner = runner;
    m_customActionPreviewRunner = customPreview;
    m_desktopActionPreviewRunner = desktopPreview;
    m_spaceMonitor = monitor;
}

bool AutomationMachinery::changesRunning() const
{
    // Either half alone gives true: with 0 runs in progress but 1 process of a cancelled run still
    // ending, changes are still running; a member that is null counts as nothing running.
    return (m_ruleScheduler && m_ruleScheduler->runsInProgress() > 0)
        || (m_changeRunner && m_changeRunner->pendingTerminationsOfThisRunner() > 0);
}

} // namespace varnulo
