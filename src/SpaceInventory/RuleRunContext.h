/*
 * Declares the value identifying one rule run, which can be compared and hashed. It holds a run
 * UUID, the target, the configured desktop, a start time and a trigger.
 */
#pragma once

#include "SpaceInventory/ActiveDesktopTarget.h"

#include <QDateTime>
#include <QUuid>

namespace varnulo {

// The identity of one rule run.
struct RuleRunContext {
    QUuid runID;
    ActiveDesktopTarget target;
    DesktopConfigurationID desktopConfigurationID;
    QDateTime startedAt;
    ActiveDesktopReason trigger = ActiveDesktopReason::automaticSwitch;

    bool operator==(const RuleRunContext&) const = default;
};

size_t qHash(const RuleRunContext& context, size_t seed = 0) noexcept;

} // namespace varnulo
