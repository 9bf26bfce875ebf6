#pragma once

#include "DiscoveryProbe/SkyLightFunctions.h"
#include "DiscoveryProbe/SpacesPreferencesProbe.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace varnulo {

// One screen of the platform's list; rectangles with their origin at the bottom left, y up.
struct ProbeScreen {
    QString localizedName;
    std::optional<quint32> displayNumber;
    std::optional<QString> displayUUID;
    QRectF frame;
    QRectF visibleFrame;
    bool isMain = false;
};

struct FrontmostApplication {
    std::optional<qint64> processID;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> localizedName;
};

// Raw values as the platform reports them.
struct NotificationSettingsReport {
    int authorizationStatus = 0;
    int alertSetting = 0;
    int soundSetting = 0;
};

struct NotificationAuthorizationReport {
    bool granted = false;
    std::optional<QString> errorDescription;
};

struct FocusStatusReport {
    int authorization = 0;
    std::optional<bool> isFocused;
};

// Programs the probe sections run.
struct DiscoveryToolPaths {
    QString defaults;
    QString osascript;
    QString shortcuts;
    QString which;
    QString shell;
};

// Everything the probe reads from or asks of the platform; the composition root fills it.
// Calls are made on the main thread; the two asynchronous answers arrive there too.
struct DiscoveryPlatform {
    SkyLightFunctions skyLight;
    SpacesPreferencesProbe::Sources spacesPreferences;
    std::function<bool()> screensHaveSeparateSpaces;
    std::function<QList<ProbeScreen>()> screens;
    std::function<std::optional<FrontmostApplication>()> frontmostApplication;
    std::function<bool(bool prompt)> accessibilityTrusted;
    std::function<void(std::function<void(NotificationSettingsReport)>)> notificationSettings;
    std::function<void(std::function<void(NotificationAuthorizationReport)>)> requestNotificationAuthorization;
    std::function<FocusStatusReport()> focusStatus;
    std::function<std::optional<QString>()> effectiveAppearanceName;
    // Each handler is called on the main thread for every change, for the life of the process.
    std::function<void(std::function<void()>)> observeActiveSpaceChanges;
    std::function<void(std::function<void()>)> observeScreenParameterChanges;
    DiscoveryToolPaths tools;
};

} // namespace varnulo
