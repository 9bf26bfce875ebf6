#pragma once

#include <QString>

namespace varnulo {

// The system log, for failures of the diagnostics log itself.
class SystemLogWriting {
public:
    virtual ~SystemLogWriting() = default;
    // Writes one plain-text line; the text is never treated as a format template.
    virtual void writeLine(const QString& line) = 0;
};

} // namespace varnulo
