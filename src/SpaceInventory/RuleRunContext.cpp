/*
 * Hashes a rule run context over all its fields, taking startedAt as milliseconds since the epoch.
 */
#include "SpaceInventory/RuleRunContext.h"

namespace varnulo {

size_t qHash(const RuleRunContext& context, size_t seed) noexcept
{
    return qHashMulti(seed, context.runID, context.target, context.desktopConfigurationID,
                      context.startedAt.toMSecsSinceEpoch(), static_cast<int>(context.trigger));
}

} // namespace varnulo
