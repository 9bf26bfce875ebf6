#pragma once

#include "Automation/BuiltInActionType.h"

#include <QList>

#include <optional>
#include <utility>

namespace varnulo {

// The four settings the demo profiles touch, read before the demo changes anything.
// An absent value is left alone by the restore.
struct OnboardingSpaceDemoSystemState {
    std::optional<bool> dockAutohide;
    std::optional<bool> menuBarAutohide;
    std::optional<bool> darkModeEnabled;
    std::optional<bool> stageManagerEnabled;

    using Slot = std::optional<bool> OnboardingSpaceDemoSystemState::*;
    // Each value with the behaviour it belongs to, in run order; what the behaviour is comes from
    // the built-in table.
    static QList<std::pair<BuiltInActionType, Slot>> settingSlots()
    {
        return {
            {BuiltInActionType::dockVisibility, &OnboardingSpaceDemoSystemState::dockAutohide},
            {BuiltInActionType::menuBarVisibility, &OnboardingSpaceDemoSystemState::menuBarAutohide},
            {BuiltInActionType::darkMode, &OnboardingSpaceDemoSystemState::darkModeEnabled},
            {BuiltInActionType::stageManager, &OnboardingSpaceDemoSystemState::stageManagerEnabled},
        };
    }

    friend bool operator==(const OnboardingSpaceDemoSystemState&, const OnboardingSpaceDemoSystemState&) = default;
};

} // namespace varnulo
