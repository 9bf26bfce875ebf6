#pragma once

#include "Automation/CustomActionExecuting.h"
#include "Automation/CustomActionProcess.h"
#include "Automation/ToolPaths.h"
#include "Automation/ProcessRunning.h"

#include <QList>
#include <memory>

namespace varnulo {

// Shell command, AppleScript and Shortcut executors, all sharing `processRunner`, running the
// tools at `toolPaths` and expanding working directories with `expandTilde`.
QList<std::shared_ptr<CustomActionExecuting>> defaultCustomExecutors(std::shared_ptr<ProcessRunning> processRunner,
                                                                     const ToolPaths& toolPaths,
                                                                     const TildeExpansion& expandTilde);

} // namespace varnulo
