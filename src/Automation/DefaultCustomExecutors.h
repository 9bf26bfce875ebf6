#pragma once

#include "Automation/CustomActionExecuting.h"
#include "Automation/ProcessRunning.h"

#include <QList>
#include <memory>

namespace varnulo {

// Shell command, AppleScript and Shortcut executors, all sharing `processRunner`.
QList<std::shared_ptr<CustomActionExecuting>> defaultCustomExecutors(std::shared_ptr<ProcessRunning> processRunner);

} // namespace varnulo
