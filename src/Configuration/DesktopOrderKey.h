#pragma once

#include "Configuration/DisplayUUID.h"

#include <QHashFunctions>

#include <functional>
#include <optional>

namespace varnulo {

// Fallback position of a desktop: ties a placeholder desktop to a live Space and is refreshed
// from the Space's position whenever the desktop is live.
struct DesktopOrderKey {
    // None matches a Space on any display.
    std::optional<DisplayUUID> displayUUID;
    // 1-based position of the Space among all Spaces of its display.
    qint64 displayOrder = 0;

    friend bool operator==(const DesktopOrderKey&, const DesktopOrderKey&) = default;
};

inline size_t qHash(const DesktopOrderKey& key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.displayUUID.has_value(), key.displayUUID ? key.displayUUID->rawValue : QString(),
                      key.displayOrder);
}

} // namespace varnulo

template<>
struct std::hash<varnulo::DesktopOrderKey> {
    size_t operator()(const varnulo::DesktopOrderKey& key) const noexcept { return varnulo::qHash(key); }
};
