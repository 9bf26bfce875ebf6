/*
 * Value types for the outcome of choosing the active desktop: a resolution carries either a target
 * or a skip saying why there is none. The factories fill exactly one of the two, though the struct
 * itself does not enforce it. Both compare by value, with matching qHash overloads.
 */
#pragma once

#include "SpaceInventory/ActiveDesktopTarget.h"

namespace varnulo {

// Why no target came out of a resolution.
struct SpaceMonitorSkip {
    enum class Kind {
        unresolvedActiveDesktop,
        unsupportedSpaceKind,
        noChangeDetected,
        inventoryFailed,
    };

    // A default-made skip means no change was detected.
    Kind kind = Kind::noChangeDetected;
    QString inventoryFailureSummary; // only for inventoryFailed

    static SpaceMonitorSkip unresolvedActiveDesktop() { return {Kind::unresolvedActiveDesktop, {}}; }
    static SpaceMonitorSkip unsupportedSpaceKind() { return {Kind::unsupportedSpaceKind, {}}; }
    static SpaceMonitorSkip noChangeDetected() { return {Kind::noChangeDetected, {}}; }
    // The only factory that sets a summary; the others leave it empty, so equality is decided by
    // kind alone.
    static SpaceMonitorSkip inventoryFailed(QString summary) { return {Kind::inventoryFailed, std::move(summary)}; }

    bool operator==(const SpaceMonitorSkip&) const = default;

    // One-line text used in logs.
    QString description() const;
};

size_t qHash(const SpaceMonitorSkip& skip, size_t seed = 0) noexcept;

// Either resolved with a target, or skipped with a reason.
struct ActiveDesktopResolution {
    std::optional<ActiveDesktopTarget> target;
    std::optional<SpaceMonitorSkip> skip;

    static ActiveDesktopResolution resolved(ActiveDesktopTarget target) { return {std::move(target), std::nullopt}; }
    static ActiveDesktopResolution skipped(SpaceMonitorSkip skip) { return {std::nullopt, std::move(skip)}; }

    // Looks only at target; a skip set beside a target is not consulted.
    bool isResolved() const { return target.has_value(); }

    bool operator==(const ActiveDesktopResolution&) const = default;
};

size_t qHash(const ActiveDesktopResolution& resolution, size_t seed = 0) noexcept;

} // namespace varnulo
