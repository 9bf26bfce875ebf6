/*
 * Holds one UserSettings value in memory: loadSettings returns it, saveSettings replaces it, and
 * updateSettings edits it in place and returns the result.
 */
#pragma once

#include "Configuration/UserSettingsStoring.h"

namespace varnulo {

// In-memory user settings; no clamping and no other checks.
class PreviewUserSettingsStore : public UserSettingsStoring {
public:
    explicit PreviewUserSettingsStore(UserSettings settings = {}) : m_settings(settings) {}

    const UserSettings& settings() const { return m_settings; }

    UserSettings loadSettings() override { return m_settings; }
    void saveSettings(const UserSettings& settings) override { m_settings = settings; }
    UserSettings updateSettings(const std::function<void(UserSettings&)>& transform) override
    {
        // The transform edits the held value itself, not a copy, so any change it makes before
        // throwing stays.
        transform(m_settings);
        return m_settings;
    }

private:
    UserSettings m_settings;
};

} // namespace varnulo
