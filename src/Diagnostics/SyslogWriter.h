#pragma once

#include "Diagnostics/SystemLogWriting.h"

namespace varnulo {

// The host's system log, syslog(3).
class SyslogWriter final : public SystemLogWriting {
public:
    void writeLine(const QString& line) override;
};

} // namespace varnulo
