#pragma once

#include <QCoroTask>

namespace varnulo {

// Asks the system for a permission; nothing is reported back, so callers check again afterwards.
class PermissionRequesting {
public:
    virtual ~PermissionRequesting() = default;
    virtual QCoro::Task<> requestAccessibility() = 0;
    virtual QCoro::Task<> requestAutomation() = 0;
};

} // namespace varnulo
