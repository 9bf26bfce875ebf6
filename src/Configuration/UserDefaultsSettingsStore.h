#pragma once

#include "Configuration/UserSettingsStoring.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace varnulo {

// The user settings in the user's application preferences (an INI file, organisation and
// application "Varnulo"), one key per field, with a default for every key never written.
// A settings file that cannot be read or written does not stop the application: the settings
// are then kept in memory for the rest of the process and the problem is reported once.
class UserDefaultsSettingsStore : public UserSettingsStoring {
public:
    // Larger settings files are not read: the six keys take a few hundred bytes.
    static constexpr qint64 maximumFileSize = 1024 * 1024;

    // Uses `defaults` (not owned) when given, else the file at defaultSettingsPath().
    explicit UserDefaultsSettingsStore(QSettings* defaults = nullptr);
    // The settings file at `settingsPath`, checked before it is opened.
    explicit UserDefaultsSettingsStore(const QString& settingsPath);
    ~UserDefaultsSettingsStore() override;

    // $XDG_CONFIG_HOME/Varnulo/Varnulo.conf (default ~/.config/Varnulo/Varnulo.conf).
    static QString defaultSettingsPath();
    // Why the file at `path` must not be opened (not a regular file, too large, unreadable);
    // none when it can, also when it does not exist yet. Never blocks.
    static std::optional<QString> unusableFileReason(const QString& path);

    QSettings* defaults() const noexcept { return m_defaults; }

    UserSettings loadSettings() override;
    void saveSettings(const UserSettings& settings) override;
    UserSettings updateSettings(const std::function<void(UserSettings&)>& transform) override;

    // The first problem with the settings file, as a sentence for the user; none while there was none.
    const std::optional<QString>& problem() const noexcept { return m_problem; }
    // Called once with the first problem (at once when there already is one).
    void setProblemHandler(std::function<void(const QString&)> handler);

private:
    void reportProblem(const QString& problem);

    std::unique_ptr<QSettings> m_ownedDefaults;
    QSettings* m_defaults = nullptr;
    // Once the file has failed, the settings live here.
    std::optional<UserSettings> m_inMemory;
    std::optional<QString> m_problem;
    std::function<void(const QString&)> m_problemHandler;
};

} // namespace varnulo
