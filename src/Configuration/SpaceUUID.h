#pragma once

#include <QHashFunctions>
#include <QString>

#include <functional>

namespace varnulo {

// The system's UUID text of a Space (or a substitute text made up by the inventory).
// Compared exactly: case-sensitive, never normalised.
struct SpaceUUID {
    QString rawValue;

    friend bool operator==(const SpaceUUID&, const SpaceUUID&) = default;
};

inline size_t qHash(const SpaceUUID& value, size_t seed = 0) noexcept
{
    return ::qHash(value.rawValue, seed);
}

} // namespace varnulo

template<>
struct std::hash<varnulo::SpaceUUID> {
    size_t operator()(const varnulo::SpaceUUID& value) const noexcept { return ::qHash(value.rawValue); }
};
