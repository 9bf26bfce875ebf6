#pragma once

#include "Configuration/MenuBarDisplayMode.h"

#include <QLatin1StringView>
#include <QVariant>
#include <QtGlobal>

#include <span>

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

    // One row per member: its key in the user defaults, what a stored value may be, and how it is
    // written and read. Its default is the member's own initialiser above.
    struct Row {
        QLatin1StringView key;
        // Brings the member within what may be stored.
        void (*clamp)(UserSettings& settings);
        QVariant (*encode)(const UserSettings& settings);
        // A stored value that cannot be used leaves the member as it is.
        void (*decode)(const QVariant& stored, UserSettings& settings);
    };
    static std::span<const Row> rows();

    friend bool operator==(const UserSettings&, const UserSettings&) = default;
};

} // namespace varnulo
