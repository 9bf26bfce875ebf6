#pragma once

#include <QString>

namespace varnulo {

// Removes a file that a symbolic link at its place may stand for: the file at the end of the
// chain goes and the link stays, so the next write through it lands where the user keeps it.
class LinkedFileRemoval {
public:
    // True when nothing is left at the end of the chain (also when nothing was there); errno is
    // set otherwise.
    static bool remove(const QString& path);
};

} // namespace varnulo
