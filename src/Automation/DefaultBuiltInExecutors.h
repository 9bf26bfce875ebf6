#pragma once

#include "Automation/BuiltInActionExecuting.h"
#include "Automation/ProcessRunning.h"
#include "Automation/ToolPaths.h"

#include <QList>
#include <memory>

namespace varnulo {

// One executor per row of the built-in table, in run order, all sharing `processRunner`
// and running the tools at `toolPaths`.
QList<std::shared_ptr<BuiltInActionExecuting>> defaultBuiltInExecutors(std::shared_ptr<ProcessRunning> processRunner,
                                                                       const ToolPaths& toolPaths);

} // namespace varnulo
