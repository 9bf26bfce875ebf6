#pragma once

#include <QString>

namespace varnulo {

// Where the system tools that the automation engine runs are found; the host fills it in.
struct ToolPaths {
    QString osascript;
    QString defaults;
    QString shortcuts;
    QString zsh;

    friend bool operator==(const ToolPaths&, const ToolPaths&) = default;
};

} // namespace varnulo
