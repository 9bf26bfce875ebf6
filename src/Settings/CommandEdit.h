#pragma once

#include <QString>

namespace varnulo {

// One change of a command: its characters from `start` up to `end` become `text`.
struct CommandEdit {
    int start = 0;
    int end = 0;
    QString text;

    bool changesNothing() const { return start == end && text.isEmpty(); }
};

} // namespace varnulo
