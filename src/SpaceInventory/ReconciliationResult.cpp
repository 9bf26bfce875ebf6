/*
 * Hashes ResolvedDesktop and ReconciliationChange over every field their defaulted operator==
 * compares, so equal values hash alike.
 */
#include "SpaceInventory/ReconciliationResult.h"

namespace varnulo {

size_t qHash(const ResolvedDesktop& desktop, size_t seed) noexcept
{
    // Each optional contributes has_value plus value_or(default), so an absent value and a
    // default-valued one hash differently.
    return qHashMulti(seed, desktop.id, desktop.spaceUUID.has_value(), desktop.spaceUUID.value_or(SpaceUUID{}),
                      desktop.displayUUID.has_value(), desktop.displayUUID.value_or(DisplayUUID{}), desktop.name,
                      desktop.availability, desktop.globalRegularDesktopOrder.has_value(),
                      desktop.globalRegularDesktopOrder.value_or(0), desktop.displayOrder.has_value(),
                      desktop.displayOrder.value_or(0), desktop.mode);
}

size_t qHash(const ReconciliationChange& change, size_t seed) noexcept
{
    return qHashMulti(seed, static_cast<int>(change.kind), change.desktopID.has_value(),
                      change.desktopID.value_or(DesktopConfigurationID{}), change.spaceUUID);
}

} // namespace varnulo
