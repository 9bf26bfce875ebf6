#include "Automation/DefaultCustomExecutors.h"

#include "Automation/AppleScriptCustomAction.h"
#include "Automation/ShellCommandCustomAction.h"
#include "Automation/ShortcutCustomAction.h"

namespace varnulo {

QList<std::shared_ptr<CustomActionExecuting>> defaultCustomExecutors(std::shared_ptr<ProcessRunning> processRunner)
{
    return {std::make_shared<ShellCommandCustomAction>(processRunner),
            std::make_shared<AppleScriptCustomAction>(processRunner),
            std::make_shared<ShortcutCustomAction>(processRunner)};
}

} // namespace varnulo
