#pragma once

#include "SpaceInventory/SpaceReconciling.h"

#include <QHash>

namespace varnulo {

// Ties configured desktops to the live regular desktop Spaces. Pure; never fails.
class SpaceReconciler : public SpaceReconciling {
public:
    ReconciliationResult reconcile(const AppConfiguration& configuration,
                                   const SpaceInventorySnapshot& snapshot) const override;

    // The desktop that reconciling keeps live for `spaceUUID`: of several desktops with the same
    // Space the last one in the list. Everything that looks a desktop up by its Space uses this.
    static std::optional<qsizetype> desktopIndexForSpace(const QList<DesktopConfiguration>& desktops,
                                                         const SpaceUUID& spaceUUID);
    // The same for every Space at once.
    static QHash<SpaceUUID, qsizetype> desktopIndexBySpace(const QList<DesktopConfiguration>& desktops);
    static const DesktopConfiguration* desktopForSpace(const QList<DesktopConfiguration>& desktops,
                                                       const SpaceUUID& spaceUUID);

    static std::optional<qsizetype> matchingPlaceholderIndex(const SpaceSnapshot& space,
                                                             const QList<DesktopConfiguration>& desktops);
    static QString defaultDesktopName(const SpaceSnapshot& space);
    static QList<ResolvedDesktop> resolvedDesktops(const QList<DesktopConfiguration>& desktops);
    // The order names take in a file browser: negative, zero or positive.
    static int localizedStandardCompare(const QString& a, const QString& b);
};

} // namespace varnulo
