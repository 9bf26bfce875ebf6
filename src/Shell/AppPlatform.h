#pragma once

#include "App/ActivationPolicyApplying.h"
#include "App/AppWindow.h"
#include "App/CrashReportingClient.h"
#include "App/DiagnosticsWindowController.h"
#include "App/InformationPropertyList.h"
#include "App/PermissionPlatform.h"
#include "App/StatusItem.h"
#include "App/SymbolImageProviding.h"
#include "App/UrlOpening.h"
#include "Automation/CustomActionProcess.h"
#include "Automation/SystemSettingsChangeLocking.h"
#include "Automation/ToolPaths.h"
#include "Automation/UserNotificationCentering.h"
#include "Onboarding/OnboardingWindowController.h"
#include "Settings/SettingsWindowController.h"
#include "SpaceInventory/PlatformNotificationSource.h"
#include "SpaceInventory/SpaceInventoryProviding.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace varnulo {

// The host services the application delegate is built over; the program's entry point fills
// them with this host's stand-ins, tests with their own.
struct AppPlatform {
    // The one changer of the system settings at a time has no default: a platform without it
    // would let the demo change them beside another program.
    explicit AppPlatform(std::shared_ptr<SystemSettingsChangeLocking> changeLock)
        : changeLock(std::move(changeLock))
    {
    }

    std::shared_ptr<ActivationPolicyApplying> activationPolicy;
    std::function<std::unique_ptr<StatusItem>()> makeStatusItem;
    // The windows.
    std::function<std::unique_ptr<AppWindow>(std::shared_ptr<SettingsViewModel>, std::shared_ptr<SettingsNavigationState>,
                                             std::shared_ptr<FileDialogConfigurationFileChooser>)>
        makeSettingsWindow = &SettingsWindowController::make;
    std::function<std::unique_ptr<AppWindow>(OnboardingViewModel&)> makeOnboardingWindow = &OnboardingWindowController::make;
    std::function<std::unique_ptr<AppWindow>(std::shared_ptr<DiagnosticsLogging>, std::shared_ptr<UrlOpening>)>
        makeDiagnosticsWindow = &DiagnosticsWindowController::make;
    std::shared_ptr<SymbolImageProviding> symbolImages;
    std::shared_ptr<InformationPropertyList> information;
    std::shared_ptr<CrashReportingClient> crashReportingClient;
    std::shared_ptr<UrlOpening> urlOpener;
    std::shared_ptr<PermissionPlatform> permissionPlatform;
    std::function<std::shared_ptr<SpaceInventoryProviding>()> makeInventoryService;
    std::function<std::shared_ptr<PlatformNotificationSource>()> makeActiveSpaceNotifications;
    std::function<std::shared_ptr<PlatformNotificationSource>()> makeScreenParameterNotifications;
    // Desktops renamed, added or removed without a switch; none where the host cannot tell.
    std::function<std::shared_ptr<PlatformNotificationSource>()> makeDesktopLayoutNotifications;
    std::function<std::shared_ptr<UserNotificationCentering>()> makeNotificationCenter;
    // Number of child processes of this process still alive.
    std::function<int()> liveChildCount;
    // Where actions find osascript, defaults, shortcuts and zsh, and how working directories
    // lose their leading tilde.
    ToolPaths toolPaths;
    // Why the tools above cannot reach the application's own simulated system (the launch logs it
    // and tells the user), and a note when they reach it only by a fallback (logged).
    std::optional<QString> toolsUnavailableReason;
    std::optional<QString> toolsFallbackNote;
    // One changer of the system settings at a time, across programs.
    std::shared_ptr<SystemSettingsChangeLocking> changeLock;
    TildeExpansion expandTilde;

    QString configurationDirectory;
    QString logsDirectory;
    QString userSettingsPath;
    // The user defaults to use; none: the file at `userSettingsPath`.
    QSettings* userDefaults = nullptr;

    // While no capture has produced a snapshot after launch, capture again after these waits.
    std::chrono::milliseconds firstCaptureRetryDelay{2000};
    std::chrono::milliseconds maximumCaptureRetryDelay{30000};
};

} // namespace varnulo
