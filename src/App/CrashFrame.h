#pragma once

#include <QString>

#include <optional>

namespace varnulo {

// One frame of a crash's stack: the instruction address and, when it lies in a known module,
// what a symbolizer needs to find it (the module's file name, load address and build id).
struct CrashFrame {
    QString instructionAddress;
    std::optional<QString> module;
    std::optional<QString> imageAddress;
    std::optional<QString> buildID;

    friend bool operator==(const CrashFrame&, const CrashFrame&) = default;
};

} // namespace varnulo
