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
    auto scheduler = std::make_shared<RuleScheduler>(stores.configuration(), stores.userSettings(), coordinator, pipeline,
                                                     stores.logger(), notifier, ActiveDesktopResolver{},
                                                     RuleScheduler::defaultSleep());
    auto customPreview =
        std::make_shared<CustomActionPreviewRunner>(platform.toolPaths, platform.expandTilde, stores.logger());
    auto desktopPreview = std::make_shared<DesktopActionPreviewRunner>(
        stores.logger(), std::make_shared<ActionPipeline>(platform.toolPaths, platform.expandTilde));
    auto monitor = std::make_shared<SpaceMonitor>(coordinator, stores.logger(), ActiveDesktopResolver{},
                                                  platform.makeActiveSpaceNotifications(),
                                                  platform.makeScreenParameterNotifications());

    m_spaceInventoryCoordinator = coordinator;
    m_ruleScheduler = scheduler;
    m_customActionPreviewRunner = customPreview;
    m_desktopActionPreviewRunner = desktopPreview;
    m_spaceMonitor = monitor;
}

} // namespace varnulo
