#pragma once

#include <QString>

#include <optional>

namespace varnulo {

enum class PermissionStatusState { granted, missing, unknown };

// One permission as the settings and onboarding windows show it.
struct PermissionStatus {
    PermissionStatusState state = PermissionStatusState::unknown;
    std::optional<QString> message;
    // Why the check could not confirm the permission, when a tool or file behind it failed rather
    // than access being withheld; the message then says it too.
    std::optional<QString> problem;

    friend bool operator==(const PermissionStatus&, const PermissionStatus&) = default;
};

} // namespace varnulo
