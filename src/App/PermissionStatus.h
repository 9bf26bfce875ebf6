#pragma once

#include <QString>

#include <optional>

namespace varnulo {

enum class PermissionStatusState { granted, missing, unknown };

// One permission as the settings and onboarding windows show it.
struct PermissionStatus {
    PermissionStatusState state = PermissionStatusState::unknown;
    std::optional<QString> message;

    friend bool operator==(const PermissionStatus&, const PermissionStatus&) = default;
};

} // namespace varnulo
