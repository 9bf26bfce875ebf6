#pragma once

#include <QHashFunctions>
#include <QtGlobal>

#include <functional>

namespace varnulo {

// The window server's number of a Space; used by the inventory only, never stored.
struct ManagedSpaceID {
    quint64 rawValue = 0;

    friend bool operator==(const ManagedSpaceID&, const ManagedSpaceID&) = default;
};

inline size_t qHash(const ManagedSpaceID& value, size_t seed = 0) noexcept
{
    return ::qHash(value.rawValue, seed);
}

} // namespace varnulo

template<>
struct std::hash<varnulo::ManagedSpaceID> {
    size_t operator()(const varnulo::ManagedSpaceID& value) const noexcept { return ::qHash(value.rawValue); }
};
