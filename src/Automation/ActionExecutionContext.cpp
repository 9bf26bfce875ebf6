/*
 * Hashes every field that operator== compares, so equal contexts hash equally; an absent spaceUUID
 * adds a false flag, a present one a true flag plus its value.
 */
#include "Automation/ActionExecutionContext.h"

#include <QHashFunctions>

namespace varnulo {

size_t qHash(const ActionExecutionContext& context, size_t seed) noexcept
{
    seed = qHashMulti(seed, context.ruleRunID, context.desktopConfigurationID, context.desktopName,
                      context.triggeredAt, context.isPreview);
    return context.spaceUUID ? qHashMulti(seed, true, *context.spaceUUID) : ::qHash(false, seed);
}

} // namespace varnulo
