#pragma once

#include <QHashFunctions>
#include <QString>

#include <functional>

namespace varnulo {

// The system's UUID text of a display. Compared exactly, case-sensitive.
struct DisplayUUID {
    QString rawValue;

    friend bool operator==(const DisplayUUID&, const DisplayUUID&) = default;
};

inline size_t qHash(const DisplayUUID& value, size_t seed = 0) noexcept
{
    return ::qHash(value.rawValue, seed);
}

} // namespace varnulo

template<>
struct std::hash<varnulo::DisplayUUID> {
    size_t operator()(const varnulo::DisplayUUID& value) const noexcept { return ::qHash(value.rawValue); }
};
