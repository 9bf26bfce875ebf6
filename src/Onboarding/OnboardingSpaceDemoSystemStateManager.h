#pragma once

#include "Automation/ActionPipelineRunning.h"
#include "Automation/ProcessRunning.h"
#include "Onboarding/OnboardingSpaceDemoSystemStateManaging.h"

#include <memory>

namespace varnulo {

// Reads the Dock, menu-bar, Dark Mode and Stage Manager settings with four concurrent child
// processes and writes them back through an action pipeline of its own. Keeps no state.
class OnboardingSpaceDemoSystemStateManager final : public OnboardingSpaceDemoSystemStateManaging {
public:
    // The tools it reads with; on macOS "/usr/bin/osascript" and "/usr/bin/defaults".
    struct Tools {
        QString osascript;
        QString defaults;
    };

    static constexpr double readTimeoutSeconds = 8.0;
    static constexpr qint64 readOutputLimitBytes = 4096;

    OnboardingSpaceDemoSystemStateManager(std::shared_ptr<ProcessRunning> processRunner,
                                          std::shared_ptr<ActionPipelineRunning> actionPipeline, Tools tools);

    QCoro::Task<std::optional<OnboardingSpaceDemoSystemState>> captureCurrentState() override;
    QCoro::Task<QList<ActionResult>> restore(OnboardingSpaceDemoSystemState state) override;

    static QString dockAutohideScript();
    static QString menuBarAutohideScript();
    static QString darkModeScript();

    // The one-off desktop that puts `state` back; a new identity every time.
    static DesktopConfiguration makeRestoreConfiguration(const OnboardingSpaceDemoSystemState& state);
    static RuleRunContext makeRestoreContext(const DesktopConfiguration& configuration);

    // The value of a finished read, or none.
    static std::optional<bool> appleScriptBooleanValue(const ProcessResult& result);
    static std::optional<bool> stageManagerValue(const ProcessResult& result);

    const Tools& tools() const { return m_tools; }

private:
    ProcessRequest readRequest(const QString& executable, QStringList arguments) const;

    std::shared_ptr<ProcessRunning> m_processRunner;
    std::shared_ptr<ActionPipelineRunning> m_actionPipeline;
    Tools m_tools;
};

} // namespace varnulo
