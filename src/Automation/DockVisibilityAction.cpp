/*
 * Configures the AppleScript boolean executor for the Dock's autohide property in the dock
 * preferences. The selection is mapped by AppleScriptBooleanActionExecutor::autohideValue. true
 * means the Dock hides automatically and false means it stays visible.
 */
#include "Automation/DockVisibilityAction.h"

namespace varnulo {

DockVisibilityAction::DockVisibilityAction(std::shared_ptr<ProcessRunning> processRunner, const ToolPaths& toolPaths)
    : m_executor{
          BuiltInActionType::dockVisibility,
          QStringLiteral("Dock visibility"),
          QStringLiteral("autohide"),
          QStringLiteral("dock preferences"),
          &AppleScriptBooleanActionExecutor::autohideValue,
          [](bool value) { return value ? QStringLiteral("Dock is hidden automatically.") : QStringLiteral("Dock is visible."); },
          std::move(processRunner),
          toolPaths.osascript,
      }
{
}

// The context is unused; only the selection and the stop token reach the executor.
QCoro::Task<ActionResult> DockVisibilityAction::execute(TernaryAction selection, ActionExecutionContext, std::stop_token stopToken)
{
    return m_executor.execute(selection, std::move(stopToken));
}

} // namespace varnulo
