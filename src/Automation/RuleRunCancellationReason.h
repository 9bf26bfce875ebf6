#pragma once

#include <QString>

#include <optional>

namespace varnulo {

// Why the pending scheduled run is cancelled; logged by case name under "reason".
enum class RuleRunCancellationReason {
    newerDesktopBecameActive,
    automationPaused,
    appTerminating,
    userRequested,
};

QString rawValue(RuleRunCancellationReason reason);
std::optional<RuleRunCancellationReason> ruleRunCancellationReasonFromRaw(const QString& raw);

} // namespace varnulo
