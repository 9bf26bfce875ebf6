#pragma once

namespace varnulo {

// Ties a stand-in program's life to its parent's.
class ParentDeath {
public:
    // SIGKILL to this process as soon as its parent ends (at once when the parent is already gone
    // by the time this runs); a kill -9 of the parent thus ends what it started, which could
    // otherwise still change the simulated system long after.
    static void endWithParent();
};

} // namespace varnulo
