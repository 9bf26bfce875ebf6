#include "Shell/AutomationMachinery.h"

#include "Automation/ActionPipeline.h"
#include "Automation/UserNotificationActionFailureNotifier.h"
#include "SpaceInventory/SpaceReconciler.h"

namespace varnulo {

void AutomationMachinery::build(const AppPlatform& platform, const ShellStores& stores)
{
    auto coordinator = std::make_shared<SpaceInventoryCoordinator>(
        stores.configuration(), platform.makeInventoryService ? platform.makeInventoryService() : nullptr,
        SpaceReconciler{}, stores.logger());
    auto pipeline = std::make_shared<ActionPipeline>(platform.toolPaths, platform.expandTilde);
    auto notifier = std::make_shared<UserNotificationActionFailureNotifier>(platform.makeNotificationCenter());
    auto monitor = std::make_shared<SpaceMonitor>(
        coordinator, stores.logger(), ActiveDesktopResolver{}, platform.makeActiveSpaceNotifications(),
        platform.makeScreenParameterNotifications(),
        platform.makeDesktopLayoutNotifications ? platform.makeDesktopLayoutNotifications() : nullptr);
    // A run acts only while no desktop change noticed by the monitor followed the capture it relies on.
    RuleScheduler::ChangeCounter desktopChangesSeen = [weakMonitor = std::weak_ptr<SpaceMonitor>(monitor)] {
        const std::shared_ptr<SpaceMonitor> current = weakMonitor.lock();
        return current ? current->desktopChangesSeen() : 0;
    };
    auto scheduler = std::make_shared<RuleScheduler>(stores.configuration(), stores.userSettings(), coordinator, pipeline,
                                                     stores.logger(), notifier, ActiveDesktopResolver{},
                                                     RuleScheduler::defaultSleep(), std::move(desktopChangesSeen));
    auto customPreview =
        std::make_shared<CustomActionPreviewRunner>(platform.toolPaths, platform.expandTilde, stores.logger());
    auto desktopPreview = std::make_shared<DesktopActionPreviewRunner>(
        stores.logger(), std::make_shared<ActionPipeline>(platform.toolPaths, platform.expandTilde));

    m_spaceInventoryCoordinator = coordinator;
    m_ruleScheduler = scheduler;
    m_customActionPreviewRunner = customPreview;
    m_desktopActionPreviewRunner = desktopPreview;
    m_spaceMonitor = monitor;
}

} // namespace varnulo
