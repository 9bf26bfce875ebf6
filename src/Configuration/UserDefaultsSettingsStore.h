#pragma once

#include "Configuration/UserSettingsStoring.h"

#include <memory>

class QSettings;

namespace varnulo {

// The user settings in the user's application preferences (QSettings, organisation and
// application "Varnulo"), one key per field, with a default for every key never written.
class UserDefaultsSettingsStore : public UserSettingsStoring {
public:
    // Uses `defaults` (not owned) when given, else the application's own preferences.
    explicit UserDefaultsSettingsStore(QSettings* defaults = nullptr);
    ~UserDefaultsSettingsStore() override;

    QSettings* defaults() const noexcept { return m_defaults; }

    UserSettings loadSettings() override;
    void saveSettings(const UserSettings& settings) override;
    UserSettings updateSettings(const std::function<void(UserSettings&)>& transform) override;

private:
    std::unique_ptr<QSettings> m_ownedDefaults;
    QSettings* m_defaults;
};

} // namespace varnulo
