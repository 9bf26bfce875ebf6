#include "Automation/RuleRunCancellationReason.h"

namespace varnulo {

QString rawValue(RuleRunCancellationReason reason)
{
    switch (reason) {
    case RuleRunCancellationReason::newerDesktopBecameActive:
        return QStringLiteral("newerDesktopBecameActive");
    case RuleRunCancellationReason::automationPaused:
        return QStringLiteral("automationPaused");
    case RuleRunCancellationReason::appTerminating:
        return QStringLiteral("appTerminating");
    case RuleRunCancellationReason::userRequested:
        return QStringLiteral("userRequested");
    }
    return {};
}

std::optional<RuleRunCancellationReason> ruleRunCancellationReasonFromRaw(const QString& raw)
{
    for (auto reason : {RuleRunCancellationReason::newerDesktopBecameActive, RuleRunCancellationReason::automationPaused,
                        RuleRunCancellationReason::appTerminating, RuleRunCancellationReason::userRequested}) {
        if (rawValue(reason) == raw) {
            return reason;
        }
    }
    return std::nullopt;
}

} // namespace varnulo
