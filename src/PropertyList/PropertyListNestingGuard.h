#pragma once

#include <QByteArray>

#include <limits>

namespace varnulo {

// libplist parses and frees recursively, and expands a binary list's shared objects into copies:
// before its bytes reach libplist, a binary property list is measured here without recursion, in
// time and memory bounded by its size.
class PropertyListNestingGuard {
public:
    static constexpr int unbounded = std::numeric_limits<int>::max();

    struct BinaryShape {
        bool wellFormed = true;  // a trailer and offset table within the limits written files keep
        bool acyclic = true;
        int depth = 0;           // containers on the longest path from the top object
        quint64 nodes = 0;       // nodes of the expanded tree, saturated above the node limit
    };
    // The shape of the tree libplist builds from binary bytes; each object is examined once.
    static BinaryShape binaryShape(const QByteArray& bytes, quint64 nodeLimit);

    // True when libplist may parse the binary bytes: well formed, nested at most `depthLimit` deep,
    // without cycles and expanding to at most one node per byte of the file.
    static bool admits(const QByteArray& bytes, int depthLimit);
};

} // namespace varnulo
