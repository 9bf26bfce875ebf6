/*
 * Converts InventoryRefreshReason to and from its case name through EnumText.
 */
#include "SpaceInventory/InventoryRefreshReason.h"

#include "Support/EnumText.h"

namespace varnulo {

QString rawValue(InventoryRefreshReason reason)
{
    return EnumText::name(reason);
}

std::optional<InventoryRefreshReason> inventoryRefreshReasonFromRaw(const QString& raw)
{
    return EnumText::value<InventoryRefreshReason>(raw);
}

} // namespace varnulo
