/*
 * Creates one ProcessCustomAction for each entry of CustomActionKind::all(), in that order. All of
 * them share the same process runner, tool paths and tilde expander.
 */
#include "Automation/DefaultCustomExecutors.h"

#include "Automation/CustomActionKind.h"
#include "Automation/ProcessCustomAction.h"

namespace varnulo {

QList<std::shared_ptr<CustomActionExecuting>> defaultCustomExecutors(std::shared_ptr<ProcessRunning> processRunner,
                                                                     const ToolPaths& toolPaths,
                                                                     const TildeExpansion& expandTilde)
{
    QList<std::shared_ptr<CustomActionExecuting>> executors;
    for (const CustomActionKind& kind : CustomActionKind::all()) {
        // The kind's type is all that varies; each executor resolves its program from toolPaths by
        // that type.
        executors.append(std::make_shared<ProcessCustomAction>(kind.type, processRunner, toolPaths, expandTilde));
    }
    return executors;
}

} // namespace varnulo
