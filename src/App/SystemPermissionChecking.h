/*
 * Interface for an asynchronous check of the two permissions; the result holds one status for each
 * and compares member by member.
 */
#pragma once

#include "App/PermissionStatus.h"

#include <QCoroTask>

namespace varnulo {

struct SystemPermissionCheckResult {
    PermissionStatus accessibility;
    PermissionStatus automationSystemEvents;

    friend bool operator==(const SystemPermissionCheckResult&, const SystemPermissionCheckResult&) = default;
};

class SystemPermissionChecking {
public:
    virtual ~SystemPermissionChecking() = default;
    virtual QCoro::Task<SystemPermissionCheckResult> checkPermissions() = 0;
};

} // namespace varnulo
