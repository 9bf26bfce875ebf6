#pragma once

#include <QString>

namespace varnulo {

// Where a path leads when each symbolic link at its last place is followed, as the system would:
// a relative target is taken against the link's own folder, at most 40 links deep (the
// kernel's own bound).
class SymbolicLinkChain {
public:
    struct End {
        // The last path of the chain: the path itself when it is no link.
        QString path;
        // errno of looking at `path` (ENOENT: nothing is there; ELOOP: the chain is longer than
        // the bound, or goes round); 0 when something is there.
        int errorNumber = 0;
        // The given path is a symbolic link.
        bool throughLink = false;
    };

    static End follow(const QString& path);
};

} // namespace varnulo
