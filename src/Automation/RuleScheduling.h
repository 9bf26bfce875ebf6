#pragma once

#include "Automation/RuleRunCancellationReason.h"
#include "SpaceInventory/ActiveDesktopTarget.h"
#include "SpaceInventory/SpaceInventorySnapshot.h"

#include <QCoroTask>

#include <optional>
#include <stop_token>

namespace varnulo {

// Turns desktop switches and manual applies into rule runs. Main thread only; nothing fails.
class RuleScheduling {
public:
    virtual ~RuleScheduling() = default;

    // Supersedes the pending run and starts a new scheduled one; returns before any of its work.
    // `changesSeenBeforeCapture`: how many desktop changes (switches, renames, desktops added or
    // removed) had been noticed when the capture that gave `snapshot` began.
    virtual void scheduleAutomaticRun(ActiveDesktopTarget target, SpaceInventorySnapshot snapshot,
                                      quint64 changesSeenBeforeCapture) = 0;
    // Runs the target's desktop at once in the caller's task; returns when the run (or its
    // refusal) is over. Only `token` (the caller's cancellation) reaches the run.
    virtual QCoro::Task<> applyManually(ActiveDesktopTarget target, SpaceInventorySnapshot snapshot,
                                        std::stop_token token = {}) = 0;
    // True also cancels the pending run.
    virtual void setPaused(bool paused) = 0;
    // Cancels the pending scheduled run, if any.
    virtual void cancelCurrentRun(RuleRunCancellationReason reason) = 0;
};

} // namespace varnulo
