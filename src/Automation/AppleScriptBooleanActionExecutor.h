#pragma once

#include "Automation/ActionResult.h"
#include "Automation/BuiltInActionType.h"
#include "Automation/ProcessRunning.h"
#include "Configuration/TernaryAction.h"

#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace varnulo {

// Sets one Boolean property of System Events with osascript, then reads it back to verify.
// Shared by the Dock, menu-bar and Dark Mode behaviours.
class AppleScriptBooleanActionExecutor {
public:
    BuiltInActionType actionType;
    QString actionName;
    QString propertyName;
    QString scriptContainer;
    // None for `doNothing`.
    std::function<std::optional<bool>(TernaryAction)> selectionToPropertyValue;
    std::function<QString(bool)> successMessage;
    std::shared_ptr<ProcessRunning> processRunner;
    QString osascriptPath;

    // For the autohide properties: `enable` shows the bar (autohide off), `disable` hides it.
    static std::optional<bool> autohideValue(TernaryAction selection);

    QString setScript(bool value) const;
    QString getScript() const;
    QString failureMessage(ActionStatus status) const;

    // Main thread. Works on a copy of this executor, so it may be destroyed meanwhile.
    QCoro::Task<ActionResult> execute(TernaryAction selection, std::stop_token stopToken) const;
};

} // namespace varnulo
