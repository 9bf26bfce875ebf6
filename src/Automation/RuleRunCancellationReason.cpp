/*
 * Converts a RuleRunCancellationReason to its text and back through EnumText; cancelCurrentRun
 * logs that text.
 */
#include "Automation/RuleRunCancellationReason.h"

#include "Support/EnumText.h"

namespace varnulo {

QString rawValue(RuleRunCancellationReason reason)
{
    return EnumText::name(reason);
}

std::optional<RuleRunCancellationReason> ruleRunCancellationReasonFromRaw(const QString& raw)
{
    return EnumText::value<RuleRunCancellationReason>(raw);
}

} // namespace varnulo
