#pragma once

#include <sys/types.h>

namespace varnulo {

// Ties a stand-in program's life to the program that asked for its change, so that a kill -9 of
// the application or the probe (which lets their lock go) leaves no write of theirs still to come.
class ParentDeath {
public:
    // SIGKILL to this process as soon as its parent ends (at once when the parent is already gone
    // by the time this runs), when this process leads a process group of its own within its
    // parent's session: how the application and the probe start a stand-in. One a script starts
    // in the script's own group (a background job) or in a session of its own (setsid, a daemon)
    // runs on after the script, as the system's tools do.
    static void endWithParent();
    // In a child between fork and exec (async-signal-safe): SIGKILL to the child as soon as
    // `parent` ends, kept across the exec; at once when `parent` is gone already. For the run of a
    // program the caller waits for, such as the defaults tool of a "do shell script".
    static void endChildWithParent(pid_t parent);
};

} // namespace varnulo
