#pragma once

#include "Automation/ProcessRequest.h"
#include "Automation/ProcessResult.h"

#include <QString>

#include <optional>

namespace varnulo {

// One read of Stage Manager's defaults key with the defaults tool. Only the tool's
// own answer that the key does not exist means Stage Manager is off; a launch failure, a
// time-out, another status or unreadable output is no value at all.
class StageManagerDefaultsRead {
public:
    static constexpr double defaultTimeoutSeconds = 8.0;
    static constexpr qint64 outputLimitBytes = 4096;

    // The defaults tool at `defaultsPath` with "read", the domain and the key; the default
    // environment, in a process group of its own like every built-in request.
    static ProcessRequest request(const QString& defaultsPath, double timeoutSeconds = defaultTimeoutSeconds);
    // On or off, or none when the run gave no value.
    static std::optional<bool> value(const ProcessResult& result);
};

} // namespace varnulo
