#pragma once

#include "Automation/ActionResult.h"
#include "Configuration/AppConfiguration.h"
#include "Configuration/UserSettings.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace varnulo {

// What the settings window asks of the application shell. The shell's closures hold it weakly
// and do their own thing once it is gone; an empty closure does nothing (or gives the stated value).
struct SettingsHandlers {
    // Preview Space: applies the named desktop's rules now. Gives none once the apply was handed
    // on, or why nothing ran (automation not running, another Space current by then).
    std::function<QCoro::Task<std::optional<QString>>(DesktopConfigurationID)> manualApplyHandler;
    // One custom action's test run; always gives a result.
    std::function<QCoro::Task<ActionResult>(DesktopConfiguration, CustomActionConfiguration)> customActionPreviewHandler;
    // A whole desktop's test run; one result per action considered.
    std::function<QCoro::Task<QList<ActionResult>>(DesktopConfiguration)> desktopPreviewHandler;
    std::function<void()> openDiagnosticsHandler;
    std::function<void(const AppConfiguration&)> configurationDidChangeHandler;
    std::function<void(const UserSettings&)> userSettingsDidChangeHandler;
    // Why no manual apply can run now (none while automation runs); empty: always possible.
    std::function<std::optional<QString>()> automationUnavailableReasonHandler;
    // Writes a warning to the diagnostics log.
    std::function<void(const QString&)> logWarningHandler;
};

} // namespace varnulo
