/*
 * Configures the shared AppleScript boolean executor for Dark Mode. Enable maps to true, disable
 * to false and doNothing to no value. Each applied value gets its own confirmation sentence.
 * execute ignores the context and forwards only the selection and the stop token.
 */
#include "Automation/DarkModeAction.h"

namespace varnulo {

DarkModeAction::DarkModeAction(std::shared_ptr<ProcessRunning> processRunner, const ToolPaths& toolPaths)
    : m_executor{
          BuiltInActionType::darkMode,
          QStringLiteral("Dark Mode"),
          QStringLiteral("dark mode"),
          QStringLiteral("appearance preferences"),
          [](TernaryAction selection) -> std::optional<bool> {
              switch (selection) {
              case TernaryAction::enable: return true;
              case TernaryAction::disable: return false;
              case TernaryAction::doNothing: break;
              }
              // No value tells the executor there is nothing to apply.
              return std::nullopt;
          },
          [](bool value) { return value ? QStringLiteral("Dark Mode is enabled.") : QStringLiteral("Dark Mode is disabled."); },
          std::move(processRunner),
          toolPaths.osascript,
      }
{
}

QCoro::Task<ActionResult> DarkModeAction::execute(TernaryAction selection, ActionExecutionContext, std::stop_token stopToken)
{
    return m_executor.execute(selection, std::move(stopToken));
}

} // namespace varnulo
