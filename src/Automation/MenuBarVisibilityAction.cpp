#include "Automation/MenuBarVisibilityAction.h"

namespace varnulo {

MenuBarVisibilityAction::MenuBarVisibilityAction(std::shared_ptr<ProcessRunning> processRunner)
    : m_executor{
          BuiltInActionType::menuBarVisibility,
          QStringLiteral("Menu bar visibility"),
          QStringLiteral("autohide menu bar"),
          QStringLiteral("dock preferences"),
          [](TernaryAction selection) -> std::optional<bool> {
              switch (selection) {
              case TernaryAction::enable: return false;
              case TernaryAction::disable: return true;
              case TernaryAction::doNothing: break;
              }
              return std::nullopt;
          },
          [](bool value) { return value ? QStringLiteral("Menu bar is hidden automatically.") : QStringLiteral("Menu bar is visible."); },
          std::move(processRunner),
      }
{
}

QCoro::Task<ActionResult> MenuBarVisibilityAction::execute(TernaryAction selection, ActionExecutionContext, std::stop_token stopToken)
{
    return m_executor.execute(selection, std::move(stopToken));
}

} // namespace varnulo
