#pragma once

#include <QString>

namespace varnulo {

// Text written as one word of a POSIX shell command line, for commands the probe suggests.
class ShellWord {
public:
    // `text` in single quotes, each single quote in it written as '\'' so it ends the quoting,
    // stands as itself and starts it again: the shell reads back exactly `text`.
    static QString quoted(const QString& text);
};

} // namespace varnulo
