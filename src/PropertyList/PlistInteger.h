#pragma once

#include <QtGlobal>

#include <plist/plist.h>

namespace varnulo {

// Integer nodes that keep their sign. libplist 2.2 holds every integer as 64 bits and marks only
// those it parsed as unsigned; a value above 2^63-1 made with plist_new_uint reads back negative.
class PlistInteger {
public:
    // A node holding `value`, read back as that unsigned value. The caller owns it.
    static plist_t unsignedNode(quint64 value);
};

} // namespace varnulo
