/*
 * Holds a reconciliation's output: the updated configuration, the live and unavailable desktops as
 * resolved views, and the changes made. Changes are built through named factories, so desktopID is
 * set only for matchedPlaceholder. All types compare by value, and ResolvedDesktop and
 * ReconciliationChange can be hashed for use in sets and hash maps.
 */
#pragma once

#include "Configuration/AppConfiguration.h"

#include <QList>
#include <QString>

#include <optional>

namespace varnulo {

// Read-only view of one configured desktop after reconciliation; identified by `id`.
struct ResolvedDesktop {
    DesktopConfigurationID id;
    std::optional<SpaceUUID> spaceUUID;
    std::optional<DisplayUUID> displayUUID;
    QString name;
    DesktopAvailability availability = DesktopAvailability::live;
    std::optional<qint64> globalRegularDesktopOrder;
    std::optional<qint64> displayOrder;
    DesktopMode mode = DesktopMode::doNothing;

    bool operator==(const ResolvedDesktop&) const = default;
};

size_t qHash(const ResolvedDesktop& desktop, size_t seed = 0) noexcept;

// One change a reconciliation made.
struct ReconciliationChange {
    enum class Kind {
        discoveredNewSpace,
        markedUnavailable,
        markedLive,
        updatedMetadata,
        matchedPlaceholder,
    };

    // Defaults to discoveredNewSpace; build values with the factories below, which keep desktopID
    // consistent with kind.
    Kind kind = Kind::discoveredNewSpace;
    std::optional<DesktopConfigurationID> desktopID; // only for matchedPlaceholder
    SpaceUUID spaceUUID;

    // Each factory brace-initializes in member order kind, desktopID, spaceUUID, so reordering
    // these fields would break them.
    static ReconciliationChange discoveredNewSpace(SpaceUUID uuid) { return {Kind::discoveredNewSpace, std::nullopt, std::move(uuid)}; }
    static ReconciliationChange markedUnavailable(SpaceUUID uuid) { return {Kind::markedUnavailable, std::nullopt, std::move(uuid)}; }
    static ReconciliationChange markedLive(SpaceUUID uuid) { return {Kind::markedLive, std::nullopt, std::move(uuid)}; }
    static ReconciliationChange updatedMetadata(SpaceUUID uuid) { return {Kind::updatedMetadata, std::nullopt, std::move(uuid)}; }
    static ReconciliationChange matchedPlaceholder(DesktopConfigurationID id, SpaceUUID uuid)
    {
        return {Kind::matchedPlaceholder, std::move(id), std::move(uuid)};
    }

    bool operator==(const ReconciliationChange&) const = default;
};

size_t qHash(const ReconciliationChange& change, size_t seed = 0) noexcept;

struct ReconciliationResult {
    AppConfiguration configuration;
    QList<ResolvedDesktop> liveDesktops;
    QList<ResolvedDesktop> unavailableDesktops;
    QList<ReconciliationChange> changes;
};

} // namespace varnulo
