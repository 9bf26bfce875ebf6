// Property lists and the Spaces preferences walk: parsing never crashes or stalls, no tree is
// nested deeper than the limit, and the binary guard never measures less than what libplist builds.
#include "FuzzSupport.h"
#include "PropertyList/PropertyListNestingGuard.h"
#include "SpaceInventory/SkyLightPayloadReader.h"
#include "SpaceInventory/SpacePlistReader.h"

#include <algorithm>
#include <utility>
#include <vector>

using namespace varnulo;

namespace {

// What one walk of a parsed tree finds. depth counts only container levels, with the root
// container at level 1, so a scalar root gives 0. nodes counts every value plus every dictionary
// key.
struct TreeShape {
    int depth = 0;
    quint64 nodes = 0;
};

// Measured without recursion, like the guard.
TreeShape measure(plist_t root)
{
    TreeShape shape;
    // An explicit stack of (node, level) pairs, so a deeply nested input cannot overflow the call
    // stack while it is measured. For example, [[1]] gives depth 2 and nodes 3: the outer array at
    // level 1, the inner one at 2, and the scalar at 3, which adds a node but no depth.
    std::vector<std::pair<plist_t, int>> pending{{root, 1}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        ++shape.nodes;
        const plist_type type = plist_get_node_type(value);
        if (type == PLIST_ARRAY) {
            shape.depth = std::max(shape.depth, depth);
            for (uint32_t i = 0; i < plist_array_get_size(value); ++i) {
                pending.emplace_back(plist_array_get_item(value, i), depth + 1);
            }
        } else if (type == PLIST_DICT) {
            shape.depth = std::max(shape.depth, depth);
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(value, &iterator);
            while (iterator) {
                plist_t item = nullptr;
                plist_dict_next_item(value, iterator, nullptr, &item);
                // libplist marks the end of a dictionary with a null item.
                if (!item) {
                    break;
                }
                ++shape.nodes; // the key
                pending.emplace_back(item, depth + 1);
            }
            std::free(iterator);
        }
    }
    return shape;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    PlistHolder root(SpacePlistReader::parsePropertyList(bytes));
    if (!root) {
        return 0;
    }
    const plist_t tree = static_cast<plist_t>(root.get());
    const TreeShape shape = measure(tree);
    // The parser must reject a tree nested deeper than maximumParseDepth, not build it.
    FUZZ_CHECK(shape.depth <= SpacePlistReader::maximumParseDepth);
    if (plist_is_binary(bytes.constData(), static_cast<uint32_t>(bytes.size()))) {
        // For binary input, the guard's measurement of the same bytes must find no cycle and must
        // report at least the depth of the tree libplist actually built.
        const auto guard = PropertyListNestingGuard::binaryShape(bytes, static_cast<quint64>(bytes.size()));
        FUZZ_CHECK(guard.acyclic && shape.depth <= guard.depth);
        // The node count, keys included, may not exceed the input length plus one.
        FUZZ_CHECK(shape.nodes <= static_cast<quint64>(bytes.size()) + 1);
    }
    SpacePlistReader::Identities identities;
    // Every managed Space ID collected must point to a UUID that is also in the set of known Space
    // UUIDs.
    SpacePlistReader::collectSpaceIdentities(tree, identities);
    for (auto it = identities.spaceUUIDsByManagedSpaceID.cbegin(); it != identities.spaceUUIDsByManagedSpaceID.cend(); ++it) {
        FUZZ_CHECK(identities.knownSpaceUUIDs.contains(it.value()));
    }
    return 0;
}
