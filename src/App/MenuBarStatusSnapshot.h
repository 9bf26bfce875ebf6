/*
 * A value snapshot of what the status item and its menu show, compared member by member through
 * the defaulted ==.
 */
#pragma once

#include "App/ApplyDisabledReason.h"
#include "Configuration/MenuBarDisplayMode.h"

#include <QString>

#include <optional>

namespace varnulo {

// What the status item and its menu show.
struct MenuBarStatusSnapshot {
    MenuBarDisplayMode displayMode = MenuBarDisplayMode::iconOnly;
    bool onboardingCompleted = false;
    bool automationPaused = false;
    std::optional<qint64> activeDesktopNumber;
    std::optional<QString> activeDesktopName;
    bool canApplyCurrentDesktop = false;
    // The defaults describe a fresh start: applying is disabled because onboarding is incomplete,
    // consistent with onboardingCompleted and canApplyCurrentDesktop both being false.
    std::optional<ApplyDisabledReason> applyDisabledReason = ApplyDisabledReason::onboardingIncomplete;
    std::optional<QString> degradedMessage;

    friend bool operator==(const MenuBarStatusSnapshot&, const MenuBarStatusSnapshot&) = default;
};

} // namespace varnulo
