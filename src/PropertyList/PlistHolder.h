#pragma once

#include <plist/plist.h>

#include <memory>

namespace varnulo {

struct PlistDeleter {
    void operator()(void* node) const noexcept
    {
        if (node) {
            plist_free(static_cast<plist_t>(node));
        }
    }
};
// Owns a property-list node tree.
using PlistHolder = std::unique_ptr<void, PlistDeleter>;

} // namespace varnulo
