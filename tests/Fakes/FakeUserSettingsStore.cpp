/*
 * Keeps user settings in one member; loads are counted, while saves and updates change the member
 * in place.
 */
#include "Fakes/FakeUserSettingsStore.h"

namespace varnulo::test {

UserSettings FakeUserSettingsStore::loadSettings()
{
    ++loadCount;
    return settings;
}

void FakeUserSettingsStore::saveSettings(const UserSettings& value)
{
    settings = value;
}

UserSettings FakeUserSettingsStore::updateSettings(const std::function<void(UserSettings&)>& transform)
{
    // Runs on the stored settings directly and returns a copy, without touching loadCount.
    transform(settings);
    return settings;
}

} // namespace varnulo::test
