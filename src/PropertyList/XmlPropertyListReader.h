#pragma once

#include <QByteArray>

#include <plist/plist.h>

namespace varnulo {

// Reads an XML property list into a libplist tree without recursion. libplist's own XML parser
// recurses once per nesting level; measuring its input beforehand would mean following its
// lexical rules exactly, so the tree is built here from a standard XML reader instead.
class XmlPropertyListReader {
public:
    // The tree, or nullptr when the bytes are not a well-formed property list or nest containers
    // deeper than `depthLimit`. The caller owns the tree.
    static plist_t read(const QByteArray& bytes, int depthLimit);
};

} // namespace varnulo
