/*
 * Interface whose awaited currentSummary yields a PermissionSummary: both permission states plus a
 * diagnostic message.
 */
#pragma once

#include "App/PermissionSummary.h"

#include <QCoroTask>

namespace varnulo {

class PermissionStatusProviding {
public:
    virtual ~PermissionStatusProviding() = default;
    virtual QCoro::Task<PermissionSummary> currentSummary() = 0;
};

} // namespace varnulo
