#include "SpaceInventory/InventoryRefreshReason.h"

#include <array>

namespace varnulo {

namespace {
constexpr std::array allReasons = {
    InventoryRefreshReason::appLaunch,
    InventoryRefreshReason::settingsOpened,
    InventoryRefreshReason::activeSpaceChanged,
    InventoryRefreshReason::manualApply,
    InventoryRefreshReason::screenParametersChanged,
    InventoryRefreshReason::periodicRefresh,
    InventoryRefreshReason::manualRefresh,
};
}

QString rawValue(InventoryRefreshReason reason)
{
    switch (reason) {
    case InventoryRefreshReason::appLaunch:
        return QStringLiteral("appLaunch");
    case InventoryRefreshReason::settingsOpened:
        return QStringLiteral("settingsOpened");
    case InventoryRefreshReason::activeSpaceChanged:
        return QStringLiteral("activeSpaceChanged");
    case InventoryRefreshReason::manualApply:
        return QStringLiteral("manualApply");
    case InventoryRefreshReason::screenParametersChanged:
        return QStringLiteral("screenParametersChanged");
    case InventoryRefreshReason::periodicRefresh:
        return QStringLiteral("periodicRefresh");
    case InventoryRefreshReason::manualRefresh:
        return QStringLiteral("manualRefresh");
    }
    return {};
}

std::optional<InventoryRefreshReason> inventoryRefreshReasonFromRaw(const QString& raw)
{
    for (const auto reason : allReasons) {
        if (rawValue(reason) == raw) {
            return reason;
        }
    }
    return std::nullopt;
}

} // namespace varnulo
