#pragma once

#include "Automation/ActionResult.h"

#include <QUuid>

#include <optional>

namespace varnulo {

// One custom action's test run as the editor shows it.
struct CustomActionPreviewState {
    QUuid actionID;
    bool isRunning = false;
    // The last finished run; kept while a new run goes on.
    std::optional<ActionResult> result;

    friend bool operator==(const CustomActionPreviewState&, const CustomActionPreviewState&) = default;
};

} // namespace varnulo
