#pragma once

#include "SpaceInventory/SpaceMonitorEvent.h"
#include "Support/AsyncQueue.h"

#include <QCoroTask>

namespace varnulo {

// The Space monitor as its consumers see it; main thread only.
class SpaceMonitoring {
public:
    virtual ~SpaceMonitoring() = default;
    // One consumer; never finished by the monitor.
    virtual AsyncQueue<SpaceMonitorEvent>& events() = 0;
    // Idempotent while started.
    virtual void start() = 0;
    virtual void stop() = 0;
    // Completes once the resulting event has been yielded.
    virtual QCoro::Task<> requestManualApply() = 0;
};

} // namespace varnulo
