#pragma once

#include "Automation/BuiltInActionExecuting.h"
#include "Automation/ProcessRunning.h"
#include "Automation/ToolPaths.h"

#include <QList>
#include <memory>

namespace varnulo {

// Dock, menu bar, Dark Mode, Stage Manager and Focus executors, all sharing `processRunner`
// and running the tools at `toolPaths`.
QList<std::shared_ptr<BuiltInActionExecuting>> defaultBuiltInExecutors(std::shared_ptr<ProcessRunning> processRunner,
                                                                       const ToolPaths& toolPaths);

} // namespace varnulo
