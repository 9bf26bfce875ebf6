#pragma once

#include "Diagnostics/DiagnosticEntry.h"

#include <QString>

namespace varnulo {

// The readable line of an entry, shared by the copied logs and the diagnostics window:
// "<time> [LEVEL] [category] message {a=1 b=2}", context keys in code-point order.
class DiagnosticTextLine {
public:
    enum class TimeStyle {
        // "2026-01-31T08:05:09.000Z", as in the copied logs.
        exported,
        // "2026-01-31 08:05:09 +0000", as the window shows it.
        displayed,
    };

    static QString format(const DiagnosticEntry& entry, TimeStyle style);
};

} // namespace varnulo
