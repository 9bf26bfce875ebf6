#pragma once

#include "Automation/ActionResult.h"
#include "Onboarding/OnboardingSpaceDemoSystemState.h"

#include <QCoroTask>
#include <QList>

#include <optional>

namespace varnulo {

// Reads and puts back the system settings the demo changes; main thread only.
class OnboardingSpaceDemoSystemStateManaging {
public:
    virtual ~OnboardingSpaceDemoSystemStateManaging() = default;
    // None when any of the settings could not be read.
    virtual QCoro::Task<std::optional<OnboardingSpaceDemoSystemState>> captureCurrentState() = 0;
    // One result per action run, in run order; never throws.
    virtual QCoro::Task<QList<ActionResult>> restore(OnboardingSpaceDemoSystemState state) = 0;
    // The same by blocking runs that need no event loop, for a process about to end without one
    // (the X server gone): one result per setting put back, success only when it read back at
    // its value. Never throws.
    virtual QList<ActionResult> restoreWithoutEventLoop(const OnboardingSpaceDemoSystemState& state) = 0;
};

} // namespace varnulo
