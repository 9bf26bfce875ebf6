/*
 * Measures a binary property list's object graph before libplist reads it, without recursion.
 * binaryShape checks the 32-byte trailer and keeps the offset table inside the bytes. It then
 * walks references from the top object on an explicit stack, marking each object unseen, open or
 * done. A reference to an open object is a cycle. A done object adds its stored depth and node
 * count again, so shared objects count once per reference, as in an expanded copy. admits sets the
 * node limit to the byte count and combines the results.
 */
#include "PropertyList/PropertyListNestingGuard.h"

#include <algorithm>
#include <vector>

namespace varnulo {

namespace {

// Reads `width` bytes as one unsigned big-endian number: bytes 01 02 with width 2 give 258. Every
// caller keeps width between 1 and 8, so no byte is shifted out.
quint64 readBigEndian(const unsigned char* bytes, int width)
{
    quint64 value = 0;
    for (int i = 0; i < width; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

} // namespace

PropertyListNestingGuard::BinaryShape PropertyListNestingGuard::binaryShape(const QByteArray& bytes, quint64 nodeLimit)
{
    BinaryShape shape;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const quint64 size = static_cast<quint64>(bytes.size());
    // Eight header bytes and the 32-byte trailer are the least a file can hold.
    if (size < 8 + 32) {
        shape.wellFormed = false;
        return shape;
    }
    const unsigned char* trailer = data + size - 32;
    const int offsetSize = trailer[6];
    const int referenceSize = trailer[7];
    const quint64 objectCount = readBigEndian(trailer + 8, 8);
    const quint64 topObject = readBigEndian(trailer + 16, 8);
    const quint64 tableOffset = readBigEndian(trailer + 24, 8);
    // The last test keeps every offset-table entry inside the bytes, so the table reads below
    // cannot run past the end.
    if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8 || objectCount == 0
        || topObject >= objectCount || tableOffset >= size || objectCount > (size - tableOffset) / offsetSize) {
        // libplist reads references wider than 8 bytes by their last 8 and recurses on; such a
        // file is refused here rather than walked with a second reading of the format.
        shape.wellFormed = false;
        return shape;
    }

    struct References {
        bool container = false;
        quint64 position = 0;
        quint64 count = 0;
    };
    // The references a container object holds; none for other objects or unreadable ones.
    auto referencesOf = [&](quint64 index) -> References {
        const quint64 offset = readBigEndian(data + tableOffset + index * offsetSize, offsetSize);
        if (offset >= size) {
            return {};
        }
        const unsigned char marker = data[offset];
        const int type = marker >> 4;
        if (type != 0xA && type != 0xC && type != 0xD) {
            return {};
        }
        quint64 position = offset + 1;
        quint64 count = marker & 0x0F;
        // A low nibble of 0x0F means the count follows as an integer object whose low nibble gives
        // its width as a power of two; a byte 0x12 announces a four-byte count.
        if (count == 0x0F) {
            if (position >= size || (data[position] >> 4) != 0x1) {
                return {};
            }
            const int width = 1 << (data[position] & 0x0F);
            if (width > 8 || position + 1 + width > size) {
                return {};
            }
            count = readBigEndian(data + position + 1, width);
            position += 1 + width;
        }
        // Type 0xD objects hold two references per counted entry. The test count > size keeps the
        // product small enough that the bounds check cannot wrap.
        const quint64 references = type == 0xD ? count * 2 : count;
        if (count > size || position + references * referenceSize > size) {
            return {};
        }
        return {true, position, references};
    };

    enum class Mark : unsigned char { unseen, open, done };
    std::vector<Mark> marks(static_cast<size_t>(objectCount), Mark::unseen);
    std::vector<int> depths(static_cast<size_t>(objectCount), 0);
    std::vector<quint64> nodeCounts(static_cast<size_t>(objectCount), 0);
    struct Frame {
        quint64 index;
        References references;
        quint64 next = 0;
        int childDepth = 0;
        quint64 nodes = 1;
    };
    auto open = [&](quint64 index) {
        marks[index] = Mark::open;
        return Frame{index, referencesOf(index)};
    };
    // Every object is opened at most once and every reference followed once.
    std::vector<Frame> stack{open(topObject)};
    while (!stack.empty()) {
        // Fetched anew on every pass, since push_back below may move the stack's frames.
        Frame& frame = stack.back();
        if (frame.next < frame.references.count) {
            const quint64 child = readBigEndian(data + frame.references.position + frame.next * referenceSize, referenceSize);
            ++frame.next;
            if (child >= objectCount) {
                // A reference past the object table is counted as one node and not followed.
                frame.nodes = std::min(frame.nodes + 1, nodeLimit + 1);
                continue;
            }
            switch (marks[child]) {
            case Mark::open:
                shape.acyclic = false; // libplist refuses a cycle; so do we
                return shape;
            case Mark::done:
                frame.childDepth = std::max(frame.childDepth, depths[child]);
                // Counts saturate at nodeLimit + 1, so sums cannot overflow yet still read as over
                // the limit. A top array with two references to one three-node array counts 1 + 3
                // + 3 = 7.
                frame.nodes = std::min(frame.nodes + nodeCounts[child], nodeLimit + 1);
                continue;
            case Mark::unseen:
                stack.push_back(open(child));
                continue;
            }
        }
        // A container is one deeper than its deepest child, so an empty array has depth 1 and a
        // string 0.
        const int depth = frame.references.container ? frame.childDepth + 1 : 0;
        const quint64 index = frame.index;
        const quint64 nodes = frame.nodes;
        marks[index] = Mark::done;
        depths[index] = depth;
        nodeCounts[index] = nodes;
        stack.pop_back();
        if (stack.empty()) {
            shape.depth = depth;
            shape.nodes = nodes;
        } else {
            Frame& parent = stack.back();
            parent.childDepth = std::max(parent.childDepth, depth);
            parent.nodes = std::min(parent.nodes + nodes, nodeLimit + 1);
        }
    }
    return shape;
}

bool PropertyListNestingGuard::admits(const QByteArray& bytes, int depthLimit)
{
    // One node per byte: a file whose shared objects expand beyond its own size is refused.
    const quint64 nodeLimit = static_cast<quint64>(bytes.size());
    const BinaryShape shape = binaryShape(bytes, nodeLimit);
    return shape.wellFormed && shape.acyclic && shape.depth <= depthLimit && shape.nodes <= nodeLimit;
}

} // namespace varnulo
