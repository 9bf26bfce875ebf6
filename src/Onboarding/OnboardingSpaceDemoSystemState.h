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

    // This state's values, and for each setting it has none for, the one of `other`.
    OnboardingSpaceDemoSystemState over(const OnboardingSpaceDemoSystemState& other) const
    {
        OnboardingSpaceDemoSystemState merged = *this;
        for (const auto& entry : settingSlots()) {
            if (!(merged.*entry.second)) {
                merged.*entry.second = other.*entry.second;
            }
        }
        return merged;
    }

    bool isEmpty() const { return *this == OnboardingSpaceDemoSystemState{}; }

    friend bool operator==(const OnboardingSpaceDemoSystemState&, const OnboardingSpaceDemoSystemState&) = default;
};

} // namespace varnulo
