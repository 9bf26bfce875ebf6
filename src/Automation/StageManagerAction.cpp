#include "Automation/StageManagerAction.h"

#include "Automation/AppleScriptOutput.h"
#include "Automation/BuiltInActionResults.h"
#include "Automation/StageManagerDefaultsRead.h"

namespace varnulo {
namespace {

const QString actionName = QStringLiteral("Stage Manager");

QCoro::Task<ActionResult> run(std::shared_ptr<ProcessRunning> runner, QString osascriptPath, QString defaultsPath,
                              TernaryAction selection, std::stop_token stopToken)
{
    using namespace builtInActions;
    constexpr auto type = BuiltInActionType::stageManager;
    // Left alone by the user: skipped, also in a cancelled run.
    if (selection == TernaryAction::doNothing) {
        co_return resultWithoutOutput(type, actionName, ActionStatus::skipped,
                                      QStringLiteral("Stage Manager is configured to do nothing."));
    }
    if (stopToken.stop_requested()) {
        co_return resultWithoutOutput(type, actionName, ActionStatus::cancelled,
                                      QStringLiteral("Stage Manager was cancelled before it started."));
    }
    const bool desired = selection == TernaryAction::enable;
    const ProcessResult run =
        co_await runner->run(osascriptRequest(osascriptPath, StageManagerAction::makeScript(desired ? 1 : 0)), stopToken);

    switch (run.terminationReason) {
    case ProcessTerminationReason::cancelled:
        co_return resultOfRun(type, actionName, ActionStatus::cancelled, run, QStringLiteral("Stage Manager was cancelled."));
    case ProcessTerminationReason::timedOut:
        co_return resultOfRun(type, actionName, ActionStatus::timedOut, run,
                              QStringLiteral("Stage Manager timed out while applying the system setting."));
    case ProcessTerminationReason::terminationFailed:
        co_return resultOfRun(type, actionName, ActionStatus::terminationFailed, run,
                              QStringLiteral("Stage Manager could not be stopped cleanly after cancellation."));
    case ProcessTerminationReason::launchFailed:
    case ProcessTerminationReason::exited:
        break;
    }
    if (run.terminationReason == ProcessTerminationReason::launchFailed || run.exitCode != 0) {
        co_return resultOfRun(type, actionName, ActionStatus::failed, run,
                              QStringLiteral("Stage Manager failed while running AppleScript."));
    }
    std::optional<bool> readBack = parseStageManagerOutput(run.standardOutput);
    // The script's read hides the defaults tool's error output, so an empty read-back is either a
    // value never written (off) or a read that failed; ask the tool itself which one it was.
    if (!readBack && run.standardOutput.trimmed().isEmpty()) {
        const ProcessResult confirmation =
            co_await runner->run(StageManagerDefaultsRead::request(defaultsPath), stopToken);
        readBack = StageManagerDefaultsRead::value(confirmation);
    }
    if (!readBack) {
        co_return resultOfRun(type, actionName, ActionStatus::verificationFailed, run,
                              QStringLiteral("Varnulo changed Stage Manager, but could not read back the new value."));
    }
    if (*readBack != desired) {
        co_return resultOfRun(type, actionName, ActionStatus::verificationFailed, run,
                              QStringLiteral("Varnulo set Stage Manager, but verification still returned %1.")
                                  .arg(*readBack ? QStringLiteral("true") : QStringLiteral("false")));
    }
    co_return resultOfRun(type, actionName, ActionStatus::success, run,
                          desired ? QStringLiteral("Stage Manager is enabled.") : QStringLiteral("Stage Manager is disabled."));
}

} // namespace

StageManagerAction::StageManagerAction(std::shared_ptr<ProcessRunning> processRunner, const ToolPaths& toolPaths)
    : m_processRunner(std::move(processRunner)), m_osascriptPath(toolPaths.osascript), m_defaultsPath(toolPaths.defaults)
{
}

QString StageManagerAction::makeScript(int desiredMode)
{
    return QStringLiteral("set desiredStageManagerMode to %1\n").arg(desiredMode == 1 ? 1 : 0)
        + QStringLiteral(
              "set currStageManagerMode to 0\n"
              "try\n"
              "    set currStageManagerMode to (do shell script \"echo $(defaults read com.apple.WindowManager "
              "GloballyEnabled 2> /dev/null)\") as integer\n"
              "end try\n"
              "if currStageManagerMode is not desiredStageManagerMode then\n"
              "    if desiredStageManagerMode is 1 then\n"
              "        do shell script \"defaults write com.apple.WindowManager GloballyEnabled -bool true\"\n"
              "    else\n"
              "        do shell script \"defaults write com.apple.WindowManager GloballyEnabled -bool false\"\n"
              "    end if\n"
              "end if\n"
              "return (do shell script \"echo $(defaults read com.apple.WindowManager GloballyEnabled 2> /dev/null)\")");
}

QCoro::Task<ActionResult> StageManagerAction::execute(TernaryAction selection, ActionExecutionContext,
                                                      std::stop_token stopToken)
{
    return run(m_processRunner, m_osascriptPath, m_defaultsPath, selection, std::move(stopToken));
}

} // namespace varnulo
