#include "Onboarding/OnboardingSpaceDemoSystemStateManager.h"

#include "Automation/BuiltInBehaviours.h"

#include <vector>

namespace varnulo {

namespace {

const QString restoreSpace = QStringLiteral("onboarding-restore");
const QString restoreDisplay = QStringLiteral("onboarding-restore-display");

} // namespace

OnboardingSpaceDemoSystemStateManager::OnboardingSpaceDemoSystemStateManager(
    std::shared_ptr<ProcessRunning> processRunner, std::shared_ptr<ActionPipelineRunning> actionPipeline, ToolPaths toolPaths)
    : m_processRunner(std::move(processRunner))
    , m_actionPipeline(std::move(actionPipeline))
    , m_toolPaths(std::move(toolPaths))
{
}

QCoro::Task<std::optional<OnboardingSpaceDemoSystemState>> OnboardingSpaceDemoSystemStateManager::captureCurrentState()
{
    const auto settingSlots = OnboardingSpaceDemoSystemState::settingSlots();
    std::shared_ptr<ProcessRunning> runner = m_processRunner;
    // Tasks start at once, so the reads run side by side.
    std::vector<QCoro::Task<ProcessResult>> reads;
    for (const auto& entry : settingSlots) {
        const ProcessRequest request =
            BuiltInBehaviours::of(entry.first).readRequest(m_toolPaths, readTimeoutSeconds, readOutputLimitBytes);
        reads.push_back(runner->run(request, std::stop_token()));
    }

    OnboardingSpaceDemoSystemState state;
    bool complete = true;
    for (qsizetype index = 0; index < settingSlots.size(); ++index) {
        const ProcessResult result = co_await reads.at(static_cast<size_t>(index));
        const auto& entry = settingSlots.at(index);
        state.*entry.second = BuiltInBehaviours::of(entry.first).readValue(result);
        complete = complete && (state.*entry.second).has_value();
    }
    if (!complete) {
        co_return std::nullopt;
    }
    co_return state;
}

DesktopConfiguration OnboardingSpaceDemoSystemStateManager::makeRestoreConfiguration(
    const OnboardingSpaceDemoSystemState& state)
{
    DesktopConfiguration configuration;
    configuration.id = DesktopConfigurationID::generate();
    configuration.spaceUUID = SpaceUUID{restoreSpace};
    configuration.lastSeenDisplayUUID = DisplayUUID{restoreDisplay};
    configuration.lastSeenGlobalOrder = 1;
    configuration.lastSeenDisplayOrder = 1;
    configuration.availability = DesktopAvailability::live;
    configuration.name = QStringLiteral("Previous System Settings");
    configuration.mode = DesktopMode::applySettings;
    // Every behaviour the state has no value for, Focus among them, is left alone.
    for (const auto& [type, slot] : OnboardingSpaceDemoSystemState::settingSlots()) {
        const BuiltInBehaviour& behaviour = BuiltInBehaviours::of(type);
        configuration.builtInActions.*behaviour.selection = behaviour.selectionRestoring(state.*slot);
    }
    return configuration;
}

RuleRunContext OnboardingSpaceDemoSystemStateManager::makeRestoreContext(const DesktopConfiguration& configuration)
{
    RuleRunContext context;
    context.runID = QUuid::createUuid();
    context.target.spaceUUID = configuration.spaceUUID.value_or(SpaceUUID{restoreSpace});
    context.target.displayUUID = configuration.lastSeenDisplayUUID.value_or(DisplayUUID{restoreDisplay});
    context.target.globalRegularDesktopOrder = configuration.lastSeenGlobalOrder;
    context.target.displayOrder = configuration.lastSeenDisplayOrder.value_or(1);
    context.target.reason = ActiveDesktopReason::automaticSwitch;
    context.desktopConfigurationID = configuration.id;
    context.startedAt = QDateTime::currentDateTimeUtc();
    context.trigger = ActiveDesktopReason::automaticSwitch;
    return context;
}

QCoro::Task<QList<ActionResult>> OnboardingSpaceDemoSystemStateManager::restore(OnboardingSpaceDemoSystemState state)
{
    const DesktopConfiguration configuration = makeRestoreConfiguration(state);
    const RuleRunContext context = makeRestoreContext(configuration);
    std::shared_ptr<ActionPipelineRunning> pipeline = m_actionPipeline;
    const QList<ActionResult> results = co_await pipeline->runActions(configuration, context, std::stop_token());
    co_return results;
}

} // namespace varnulo
