/*
 * Gives the log text of a skip and hashes skips and resolutions for Qt hash containers, over the
 * same fields their defaulted equality compares.
 */
#include "SpaceInventory/ActiveDesktopResolution.h"

namespace varnulo {

QString SpaceMonitorSkip::description() const
{
    switch (kind) {
    case Kind::unresolvedActiveDesktop:
        return QStringLiteral("unresolved active Desktop");
    case Kind::unsupportedSpaceKind:
        return QStringLiteral("unsupported Space kind");
    case Kind::noChangeDetected:
        return QStringLiteral("no Desktop change detected");
    case Kind::inventoryFailed:
        // Only this kind carries text, put after the colon.
        return QStringLiteral("inventory failed: ") + inventoryFailureSummary;
    }
    // Reached only for a value outside the enumerators; gives empty text.
    return {};
}

size_t qHash(const SpaceMonitorSkip& skip, size_t seed) noexcept
{
    return qHashMulti(seed, static_cast<int>(skip.kind), skip.inventoryFailureSummary);
}

size_t qHash(const ActiveDesktopResolution& resolution, size_t seed) noexcept
{
    // The tags 0 and 1 keep resolved and skipped results apart; a resolution holding neither
    // hashes like a default skip.
    if (resolution.target) {
        return qHashMulti(seed, 0, *resolution.target);
    }
    return qHashMulti(seed, 1, resolution.skip.value_or(SpaceMonitorSkip{}));
}

} // namespace varnulo
