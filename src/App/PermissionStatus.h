#pragma once

#include <QString>

#include <optional>

namespace varnulo {

enum class PermissionStatusState { granted, missing, unknown };

// One permission as the settings and onboarding windows show it.
struct PermissionStatus {
    PermissionStatus() = default;
    // Spelled out so that a status without a problem needs no third value.
    PermissionStatus(PermissionStatusState state, std::optional<QString> message = std::nullopt,
                     std::optional<QString> problem = std::nullopt)
        : state(state), message(std::move(message)), problem(std::move(problem))
    {
    }

    PermissionStatusState state = PermissionStatusState::unknown;
    std::optional<QString> message;
    // Why the check could not confirm the permission, when a tool or file behind it failed rather
    // than access being withheld; the message then says it too.
    std::optional<QString> problem;

    friend bool operator==(const PermissionStatus&, const PermissionStatus&) = default;
};

} // namespace varnulo
