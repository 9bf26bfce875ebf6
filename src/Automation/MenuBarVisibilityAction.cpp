/*
 * Configures the AppleScript boolean executor for the menu bar's autohide property. Like the Dock
 * action, it works through the dock preferences and maps the selection with autohideValue. Only
 * the property name and the confirmation sentences differ.
 */
#include "Automation/MenuBarVisibilityAction.h"

namespace varnulo {

MenuBarVisibilityAction::MenuBarVisibilityAction(std::shared_ptr<ProcessRunning> processRunner, const ToolPaths& toolPaths)
    : m_executor{
          BuiltInActionType::menuBarVisibility,
          QStringLiteral("Menu bar visibility"),
          QStringLiteral("autohide menu bar"),
          QStringLiteral("dock preferences"),
          &AppleScriptBooleanActionExecutor::autohideValue,
          [](bool value) { return value ? QStringLiteral("Menu bar is hidden automatically.") : QStringLiteral("Menu bar is visible."); },
          std::move(processRunner),
          toolPaths.osascript,
      }
{
}

// The context is unused; the executor receives the selection and the stop token.
QCoro::Task<ActionResult> MenuBarVisibilityAction::execute(TernaryAction selection, ActionExecutionContext, std::stop_token stopToken)
{
    return m_executor.execute(selection, std::move(stopToken));
}

} // namespace varnulo
