#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace varnulo {

// Why the pending scheduled run is cancelled; logged by case name under "reason".
struct RuleRunCancellationReasonCases {
    Q_GADGET

public:
    enum class RuleRunCancellationReason {
        newerDesktopBecameActive,
        automationPaused,
        appTerminating,
        userRequested,
    };
    Q_ENUM(RuleRunCancellationReason)
};
using RuleRunCancellationReason = RuleRunCancellationReasonCases::RuleRunCancellationReason;

QString rawValue(RuleRunCancellationReason reason);
std::optional<RuleRunCancellationReason> ruleRunCancellationReasonFromRaw(const QString& raw);

} // namespace varnulo
