#pragma once

#include "App/PermissionStatus.h"

namespace varnulo {

// Both permissions plus the user message of the most recent permission failure in the log.
struct PermissionSummary {
    PermissionStatus accessibility;
    PermissionStatus automationSystemEvents;
    std::optional<QString> diagnosticMessage;

    friend bool operator==(const PermissionSummary&, const PermissionSummary&) = default;
};

// The messages of the permissions that are not granted, joined by one blank;
// when there are none, the diagnostic message.
std::optional<QString> permissionSummaryText(const PermissionSummary& summary);

} // namespace varnulo
