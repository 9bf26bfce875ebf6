#pragma once

#include <QString>

#include <optional>

namespace varnulo {

// Why a capture was made; logged by case name under "reason".
enum class InventoryRefreshReason {
    appLaunch,
    settingsOpened,
    activeSpaceChanged,
    manualApply,
    screenParametersChanged,
    periodicRefresh,
    manualRefresh,
};

QString rawValue(InventoryRefreshReason reason);
std::optional<InventoryRefreshReason> inventoryRefreshReasonFromRaw(const QString& raw);

} // namespace varnulo
