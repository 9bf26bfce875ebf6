#pragma once

#include "Configuration/UserSettingsStoring.h"

namespace varnulo::test {

// User settings held in memory; counts the loads.
class FakeUserSettingsStore final : public UserSettingsStoring {
public:
    UserSettings settings;
    int loadCount = 0;

    UserSettings loadSettings() override;
    void saveSettings(const UserSettings& value) override;
    UserSettings updateSettings(const std::function<void(UserSettings&)>& transform) override;
};

} // namespace varnulo::test
