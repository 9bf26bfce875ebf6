#pragma once

#include "Configuration/AppConfiguration.h"

#include <QString>

#include <optional>

namespace varnulo {

// Whether a change made on top of a configuration that another program had just changed writes
// over part of that other change. Values are compared member by member; desktops, actions and
// environment variables are matched by their ids, not their places. The members each capture of
// the desktops rewrites (where and whether a desktop was last seen) are left out: a value written
// there by hand is taken in by being reconciled.
class ConfigurationOverlap {
public:
    // The key path (as "desktops[1].name", with places in `outside`) of the first value that
    // `outside` changed from `before` and `result` changed again; none when there is none.
    static std::optional<QString> firstOverwritten(const AppConfiguration& before, const AppConfiguration& outside,
                                                   const AppConfiguration& result);
};

} // namespace varnulo
