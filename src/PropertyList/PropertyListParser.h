#pragma once

#include <QByteArray>

#include <plist/plist.h>

namespace varnulo {

// Parses the property lists that other programs write, in XML or binary form, without letting
// their nesting or shared objects run the parser out of stack or memory.
class PropertyListParser {
public:
    // Property lists nested deeper than this are not parsed at all.
    static constexpr int maximumDepth = 1024;

    // The tree, owned by the caller; null for anything else, for a list nested deeper than
    // `depthLimit` and for a binary list whose shared objects would expand beyond its size.
    static plist_t parse(const QByteArray& bytes, int depthLimit = maximumDepth);
};

} // namespace varnulo
