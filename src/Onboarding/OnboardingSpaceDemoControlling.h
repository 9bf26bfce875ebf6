#pragma once

#include "App/PermissionSummary.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace varnulo {

// The live Space demo as the onboarding view model drives it; main thread only.
class OnboardingSpaceDemoControlling {
public:
    virtual ~OnboardingSpaceDemoControlling() = default;
    // None when the demo runs (also when it already ran); otherwise why it does not.
    virtual QCoro::Task<std::optional<QString>> start(PermissionSummary summary) = 0;
    // Stops the demo and puts back the settings it captured; returns once they are back.
    virtual QCoro::Task<> stop() = 0;
    // What the last restore could not put back, once; none when it all went back.
    virtual std::optional<QString> takeRestoreFailureMessage() = 0;
};

} // namespace varnulo
