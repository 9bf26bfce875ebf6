/*
 * Declares the reasons an inventory capture can be made as a Q_GADGET enum whose case names are
 * its text form, plus the conversions.
 */
#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace varnulo {

// Why a capture was made; logged by case name under "reason".
struct InventoryRefreshReasonCases {
    Q_GADGET

public:
    // The case names are the logged text, so renaming a case changes both log output and parsing.
    enum class InventoryRefreshReason {
        appLaunch,
        settingsOpened,
        activeSpaceChanged,
        manualApply,
        screenParametersChanged,
        periodicRefresh,
        manualRefresh,
        desktopLayoutChanged,
    };
    Q_ENUM(InventoryRefreshReason)
};
using InventoryRefreshReason = InventoryRefreshReasonCases::InventoryRefreshReason;

QString rawValue(InventoryRefreshReason reason);
std::optional<InventoryRefreshReason> inventoryRefreshReasonFromRaw(const QString& raw);

} // namespace varnulo
