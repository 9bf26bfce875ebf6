#include "Configuration/UserDefaultsSettingsStore.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace varnulo {
namespace {

const QString onboardingCompletedKey = QStringLiteral("onboardingCompleted");
const QString crashReportingEnabledKey = QStringLiteral("crashReportingEnabled");
const QString automationPausedKey = QStringLiteral("automationPaused");
const QString advancedModeEnabledKey = QStringLiteral("advancedModeEnabled");
const QString postSwitchDelayKey = QStringLiteral("postSwitchDelayMilliseconds");
const QString menuBarDisplayModeKey = QStringLiteral("menuBarDisplayMode");

qint64 clampDelay(qint64 milliseconds)
{
    return std::clamp(milliseconds, UserSettings::minimumPostSwitchDelayMilliseconds,
                      UserSettings::maximumPostSwitchDelayMilliseconds);
}

// A stored delay that is no number at all counts as absent; a fractional or huge one is clamped.
// The text is parsed here because QVariant's own conversion rounds and wraps out-of-range values.
std::optional<qint64> readDelay(const QVariant& value)
{
    const QString text = value.toString().trimmed();
    bool ok = false;
    const qint64 integer = text.toLongLong(&ok);
    if (ok) {
        return clampDelay(integer);
    }
    const double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        return std::nullopt;
    }
    if (number <= 0.0) {
        return UserSettings::minimumPostSwitchDelayMilliseconds;
    }
    if (number >= double(UserSettings::maximumPostSwitchDelayMilliseconds)) {
        return UserSettings::maximumPostSwitchDelayMilliseconds;
    }
    return static_cast<qint64>(number);
}

} // namespace

UserDefaultsSettingsStore::UserDefaultsSettingsStore(QSettings* defaults)
{
    if (defaults == nullptr) {
        m_ownedDefaults = std::make_unique<QSettings>(QStringLiteral("Varnulo"), QStringLiteral("Varnulo"));
        defaults = m_ownedDefaults.get();
    }
    m_defaults = defaults;
}

UserDefaultsSettingsStore::~UserDefaultsSettingsStore() = default;

UserSettings UserDefaultsSettingsStore::loadSettings()
{
    const UserSettings defaults;
    auto readBool = [this](const QString& key, bool fallback) {
        return m_defaults->contains(key) ? m_defaults->value(key).toBool() : fallback;
    };

    UserSettings settings;
    settings.onboardingCompleted = readBool(onboardingCompletedKey, defaults.onboardingCompleted);
    settings.crashReportingEnabled = readBool(crashReportingEnabledKey, defaults.crashReportingEnabled);
    settings.automationPaused = readBool(automationPausedKey, defaults.automationPaused);
    settings.advancedModeEnabled = readBool(advancedModeEnabledKey, defaults.advancedModeEnabled);
    settings.postSwitchDelayMilliseconds = m_defaults->contains(postSwitchDelayKey)
        ? readDelay(m_defaults->value(postSwitchDelayKey)).value_or(defaults.postSwitchDelayMilliseconds)
        : defaults.postSwitchDelayMilliseconds;
    settings.menuBarDisplayMode = menuBarDisplayModeFromRawValue(m_defaults->value(menuBarDisplayModeKey).toString())
                                      .value_or(MenuBarDisplayMode::iconOnly);
    return settings;
}

void UserDefaultsSettingsStore::saveSettings(const UserSettings& settings)
{
    m_defaults->setValue(onboardingCompletedKey, settings.onboardingCompleted);
    m_defaults->setValue(crashReportingEnabledKey, settings.crashReportingEnabled);
    m_defaults->setValue(automationPausedKey, settings.automationPaused);
    m_defaults->setValue(advancedModeEnabledKey, settings.advancedModeEnabled);
    m_defaults->setValue(postSwitchDelayKey, clampDelay(settings.postSwitchDelayMilliseconds));
    m_defaults->setValue(menuBarDisplayModeKey, rawValue(settings.menuBarDisplayMode));
}

UserSettings UserDefaultsSettingsStore::updateSettings(const std::function<void(UserSettings&)>& transform)
{
    UserSettings settings = loadSettings();
    transform(settings);
    saveSettings(settings);
    return loadSettings();
}

} // namespace varnulo
