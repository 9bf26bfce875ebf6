#include "Automation/DefaultCustomExecutors.h"

#include "Automation/AppleScriptCustomAction.h"
#include "Automation/ShellCommandCustomAction.h"
#include "Automation/ShortcutCustomAction.h"

namespace varnulo {

QList<std::shared_ptr<CustomActionExecuting>> defaultCustomExecutors(std::shared_ptr<ProcessRunning> processRunner,
                                                                     const ToolPaths& toolPaths,
                                                                     const TildeExpansion& expandTilde)
{
    return {std::make_shared<ShellCommandCustomAction>(processRunner, toolPaths, expandTilde),
            std::make_shared<AppleScriptCustomAction>(processRunner, toolPaths, expandTilde),
            std::make_shared<ShortcutCustomAction>(processRunner, toolPaths, expandTilde)};
}

} // namespace varnulo
