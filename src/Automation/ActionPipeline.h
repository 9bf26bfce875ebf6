#pragma once

#include "Automation/ActionPipelineRunning.h"
#include "Automation/BuiltInActionExecuting.h"
#include "Automation/BuiltInActionType.h"
#include "Automation/CustomActionExecuting.h"
#include "Automation/CustomActionProcess.h"
#include "Automation/ToolPaths.h"

#include <QHash>
#include <QList>

#include <memory>
#include <optional>
#include <utility>

namespace varnulo {

// Applies one desktop's rules: the five built-in behaviours in run order, then the custom
// actions in list order, one at a time. Never fails and logs nothing; every outcome is a result.
class ActionPipeline final : public ActionPipelineRunning {
public:
    using BuiltInExecutors = QList<std::shared_ptr<BuiltInActionExecuting>>;
    using CustomExecutors = QList<std::shared_ptr<CustomActionExecuting>>;

    // A list with two executors for one type keeps the first.
    ActionPipeline(BuiltInExecutors builtInExecutors, CustomExecutors customExecutors);
    // The default executors, each list over a new process runner of its own.
    // Every action through `runner`, so that its owner can tell what of them is still ending.
    ActionPipeline(std::shared_ptr<ProcessRunning> runner, const ToolPaths& toolPaths, const TildeExpansion& expandTilde);
    ActionPipeline(const ToolPaths& toolPaths, const TildeExpansion& expandTilde);

    // A rule run (not a preview).
    QCoro::Task<QList<ActionResult>> runActions(DesktopConfiguration desktop, RuleRunContext context,
                                               std::stop_token token = {}) override;
    QCoro::Task<QList<ActionResult>> runActions(DesktopConfiguration desktop, RuleRunContext context, bool isPreview,
                                               std::stop_token token = {});

    // The desktop's built-in selections in run order (Dark Mode before Stage Manager).
    static QList<std::pair<BuiltInActionType, TernaryAction>> orderedActions(const BuiltInActionConfiguration& actions);

    bool hasBuiltInExecutor(BuiltInActionType type) const { return m_builtInExecutors.contains(type); }
    bool hasCustomExecutor(CustomActionType type) const { return m_customExecutors.contains(type); }

private:
    QHash<BuiltInActionType, std::shared_ptr<BuiltInActionExecuting>> m_builtInExecutors;
    QHash<CustomActionType, std::shared_ptr<CustomActionExecuting>> m_customExecutors;
};

} // namespace varnulo
