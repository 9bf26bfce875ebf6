#pragma once

#include "Automation/ProcessRequest.h"
#include "Automation/ProcessResult.h"

#include <QCoroTask>
#include <stop_token>

namespace varnulo {

// Runs one child process and always returns a result; never throws.
class ProcessRunning {
public:
    virtual ~ProcessRunning() = default;

    // Main thread; the event loop stays free while the child runs. A stop request on
    // `stopToken` (also one made before the call) terminates the child.
    virtual QCoro::Task<ProcessResult> run(ProcessRequest request, std::stop_token stopToken) = 0;
};

} // namespace varnulo
