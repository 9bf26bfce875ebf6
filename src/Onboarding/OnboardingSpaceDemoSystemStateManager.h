#pragma once

#include "Automation/ActionPipelineRunning.h"
#include "Automation/ProcessRunning.h"
#include "Automation/ToolPaths.h"
#include "Onboarding/OnboardingSpaceDemoSystemStateManaging.h"

#include <memory>

namespace varnulo {

// Reads the settings of the demo's behaviours (Dock, menu bar, Dark Mode, Stage Manager) with
// concurrent child processes, one per setting as the built-in table describes its read, and
// writes them back through an action pipeline of its own. Keeps no state.
class OnboardingSpaceDemoSystemStateManager final : public OnboardingSpaceDemoSystemStateManaging {
public:
    static constexpr double readTimeoutSeconds = 8.0;
    static constexpr qint64 readOutputLimitBytes = 4096;
    // The built-in actions' own time-out for a set.
    static constexpr double setTimeoutSeconds = 12.0;

    OnboardingSpaceDemoSystemStateManager(std::shared_ptr<ProcessRunning> processRunner,
                                          std::shared_ptr<ActionPipelineRunning> actionPipeline, ToolPaths toolPaths);

    QCoro::Task<std::optional<OnboardingSpaceDemoSystemState>> captureCurrentState() override;
    QCoro::Task<QList<ActionResult>> restore(OnboardingSpaceDemoSystemState state) override;
    // Sets each value as the behaviour's own action does (the System Events set, the Stage Manager
    // script), then reads it back as the capture does; each run blocks, at most its time-out.
    QList<ActionResult> restoreWithoutEventLoop(const OnboardingSpaceDemoSystemState& state) override;

    // One process run that blocks until the child has ended or its time-out has passed (then the
    // child is killed), without the event loop.
    static ProcessResult runBlocking(const ProcessRequest& request);

    // The one-off desktop that puts `state` back; a new identity every time.
    static DesktopConfiguration makeRestoreConfiguration(const OnboardingSpaceDemoSystemState& state);
    static RuleRunContext makeRestoreContext(const DesktopConfiguration& configuration);

    // Reads with its osascript and defaults; on macOS "/usr/bin/osascript" and "/usr/bin/defaults".
    const ToolPaths& toolPaths() const { return m_toolPaths; }

private:
    std::shared_ptr<ProcessRunning> m_processRunner;
    std::shared_ptr<ActionPipelineRunning> m_actionPipeline;
    ToolPaths m_toolPaths;
};

} // namespace varnulo
