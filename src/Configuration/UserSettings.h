#pragma once

#include "Configuration/MenuBarDisplayMode.h"

#include <QtGlobal>

namespace varnulo {

// The application-wide settings kept outside the configuration document. A default-constructed
// value holds the value of every key that was never written.
struct UserSettings {
    static constexpr qint64 minimumPostSwitchDelayMilliseconds = 0;
    static constexpr qint64 maximumPostSwitchDelayMilliseconds = 10000;

    bool onboardingCompleted = false;
    bool crashReportingEnabled = true;
    bool automationPaused = false;
    bool advancedModeEnabled = false;
    // 0 to 10000.
    qint64 postSwitchDelayMilliseconds = 300;
    MenuBarDisplayMode menuBarDisplayMode = MenuBarDisplayMode::iconOnly;

    friend bool operator==(const UserSettings&, const UserSettings&) = default;
};

} // namespace varnulo
