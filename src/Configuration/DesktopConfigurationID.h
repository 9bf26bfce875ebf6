#pragma once

#include <QHashFunctions>
#include <QUuid>

#include <functional>

namespace varnulo {

// Identity of one DesktopConfiguration; a new desktop gets a random UUID.
struct DesktopConfigurationID {
    QUuid rawValue;

    // A new random (version 4) identity.
    static DesktopConfigurationID generate() { return DesktopConfigurationID{QUuid::createUuid()}; }

    friend bool operator==(const DesktopConfigurationID&, const DesktopConfigurationID&) = default;
};

inline size_t qHash(const DesktopConfigurationID& value, size_t seed = 0) noexcept
{
    return ::qHash(value.rawValue, seed);
}

} // namespace varnulo

template<>
struct std::hash<varnulo::DesktopConfigurationID> {
    size_t operator()(const varnulo::DesktopConfigurationID& value) const noexcept { return ::qHash(value.rawValue); }
};
