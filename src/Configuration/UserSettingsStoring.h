#pragma once

#include "Configuration/UserSettings.h"

#include <functional>

namespace varnulo {

// Reads and writes the user settings; main thread only, synchronous, never fails.
class UserSettingsStoring {
public:
    virtual ~UserSettingsStoring() = default;

    virtual UserSettings loadSettings() = 0;
    virtual void saveSettings(const UserSettings& settings) = 0;
    // Loads, applies `transform`, saves, and returns the settings as read back afterwards.
    virtual UserSettings updateSettings(const std::function<void(UserSettings&)>& transform) = 0;
};

} // namespace varnulo
