#include "Automation/DefaultBuiltInExecutors.h"

#include "Automation/DarkModeAction.h"
#include "Automation/DockVisibilityAction.h"
#include "Automation/FocusAction.h"
#include "Automation/MenuBarVisibilityAction.h"
#include "Automation/StageManagerAction.h"

namespace varnulo {

QList<std::shared_ptr<BuiltInActionExecuting>> defaultBuiltInExecutors(std::shared_ptr<ProcessRunning> processRunner,
                                                                       const ToolPaths& toolPaths)
{
    return {std::make_shared<DockVisibilityAction>(processRunner, toolPaths),
            std::make_shared<MenuBarVisibilityAction>(processRunner, toolPaths),
            std::make_shared<DarkModeAction>(processRunner, toolPaths),
            std::make_shared<StageManagerAction>(processRunner, toolPaths),
            std::make_shared<FocusAction>()};
}

} // namespace varnulo
