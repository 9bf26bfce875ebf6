#pragma once

#include "App/PermissionRequesting.h"

namespace varnulo {

// Requests that return at once and change nothing.
class PreviewPermissionRequester : public PermissionRequesting {
public:
    QCoro::Task<> requestAccessibility() override;
    QCoro::Task<> requestAutomation() override;
};

} // namespace varnulo
