#pragma once

#include <optional>

namespace varnulo {

// The four settings the demo profiles touch, read before the demo changes anything.
// An absent value is left alone by the restore.
struct OnboardingSpaceDemoSystemState {
    std::optional<bool> dockAutohide;
    std::optional<bool> menuBarAutohide;
    std::optional<bool> darkModeEnabled;
    std::optional<bool> stageManagerEnabled;

    friend bool operator==(const OnboardingSpaceDemoSystemState&, const OnboardingSpaceDemoSystemState&) = default;
};

} // namespace varnulo
