#pragma once

#include <QVariant>

namespace varnulo {

// Turns a libplist node into plain values: dictionaries become QVariantMap (keys in ascending
// order), arrays QVariantList, integers qint64 (or quint64 above the signed range), reals double.
class PropertyListConverter {
public:
    // Containers nested deeper than this become absent values.
    static constexpr int maximumDepth = 64;

    // `node` is a plist_t; null gives an absent value.
    static QVariant toVariant(const void* node);
};

} // namespace varnulo
