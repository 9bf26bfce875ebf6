#include "Onboarding/OnboardingSpaceDemoSystemStateManager.h"

#include "Automation/AppleScriptOutput.h"
#include "Automation/DefaultProcessEnvironment.h"
#include "Automation/StageManagerDefaultsRead.h"

namespace varnulo {

namespace {

const QString restoreSpace = QStringLiteral("onboarding-restore");
const QString restoreDisplay = QStringLiteral("onboarding-restore-display");

// Dock and menu bar: a bar that hid itself before is hidden again.
TernaryAction autohideRestore(std::optional<bool> autohide)
{
    if (!autohide) {
        return TernaryAction::doNothing;
    }
    return *autohide ? TernaryAction::disable : TernaryAction::enable;
}

TernaryAction switchRestore(std::optional<bool> enabled)
{
    if (!enabled) {
        return TernaryAction::doNothing;
    }
    return *enabled ? TernaryAction::enable : TernaryAction::disable;
}

} // namespace

OnboardingSpaceDemoSystemStateManager::OnboardingSpaceDemoSystemStateManager(
    std::shared_ptr<ProcessRunning> processRunner, std::shared_ptr<ActionPipelineRunning> actionPipeline, ToolPaths toolPaths)
    : m_processRunner(std::move(processRunner))
    , m_actionPipeline(std::move(actionPipeline))
    , m_toolPaths(std::move(toolPaths))
{
}

QString OnboardingSpaceDemoSystemStateManager::dockAutohideScript()
{
    return QStringLiteral("tell application \"System Events\" to tell dock preferences to get autohide");
}

QString OnboardingSpaceDemoSystemStateManager::menuBarAutohideScript()
{
    return QStringLiteral("tell application \"System Events\" to tell dock preferences to get autohide menu bar");
}

QString OnboardingSpaceDemoSystemStateManager::darkModeScript()
{
    return QStringLiteral("tell application \"System Events\" to tell appearance preferences to get dark mode");
}

ProcessRequest OnboardingSpaceDemoSystemStateManager::readRequest(const QString& executable, QStringList arguments) const
{
    ProcessRequest request;
    request.executablePath = executable;
    request.arguments = std::move(arguments);
    request.environment = defaultProcessEnvironment();
    request.timeout = readTimeoutSeconds;
    request.outputLimitBytes = readOutputLimitBytes;
    request.useProcessGroup = false;
    return request;
}

std::optional<bool> OnboardingSpaceDemoSystemStateManager::appleScriptBooleanValue(const ProcessResult& result)
{
    if (result.terminationReason != ProcessTerminationReason::exited || result.exitCode != 0) {
        return std::nullopt;
    }
    return parseAppleScriptBooleanOutput(result.standardOutput);
}

std::optional<bool> OnboardingSpaceDemoSystemStateManager::stageManagerValue(const ProcessResult& result)
{
    return StageManagerDefaultsRead::value(result);
}

QCoro::Task<std::optional<OnboardingSpaceDemoSystemState>> OnboardingSpaceDemoSystemStateManager::captureCurrentState()
{
    const QString osascript = m_toolPaths.osascript;
    const QStringList dockArguments{QStringLiteral("-e"), dockAutohideScript()};
    const QStringList menuBarArguments{QStringLiteral("-e"), menuBarAutohideScript()};
    const QStringList darkModeArguments{QStringLiteral("-e"), darkModeScript()};
    const ProcessRequest dockRequest = readRequest(osascript, dockArguments);
    const ProcessRequest menuBarRequest = readRequest(osascript, menuBarArguments);
    const ProcessRequest darkModeRequest = readRequest(osascript, darkModeArguments);
    const ProcessRequest stageManagerRequest = StageManagerDefaultsRead::request(m_toolPaths.defaults, readTimeoutSeconds);
    std::shared_ptr<ProcessRunning> runner = m_processRunner;

    // Tasks start at once, so the four children run side by side.
    QCoro::Task<ProcessResult> dockRead = runner->run(dockRequest, std::stop_token());
    QCoro::Task<ProcessResult> menuBarRead = runner->run(menuBarRequest, std::stop_token());
    QCoro::Task<ProcessResult> darkModeRead = runner->run(darkModeRequest, std::stop_token());
    QCoro::Task<ProcessResult> stageManagerRead = runner->run(stageManagerRequest, std::stop_token());

    const ProcessResult dock = co_await dockRead;
    const ProcessResult menuBar = co_await menuBarRead;
    const ProcessResult darkMode = co_await darkModeRead;
    const ProcessResult stageManager = co_await stageManagerRead;

    OnboardingSpaceDemoSystemState state;
    state.dockAutohide = appleScriptBooleanValue(dock);
    state.menuBarAutohide = appleScriptBooleanValue(menuBar);
    state.darkModeEnabled = appleScriptBooleanValue(darkMode);
    state.stageManagerEnabled = stageManagerValue(stageManager);
    if (!state.dockAutohide || !state.menuBarAutohide || !state.darkModeEnabled || !state.stageManagerEnabled) {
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
    configuration.builtInActions.dockVisibility = autohideRestore(state.dockAutohide);
    configuration.builtInActions.menuBarVisibility = autohideRestore(state.menuBarAutohide);
    configuration.builtInActions.darkMode = switchRestore(state.darkModeEnabled);
    configuration.builtInActions.stageManager = switchRestore(state.stageManagerEnabled);
    configuration.builtInActions.focus = TernaryAction::doNothing;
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
