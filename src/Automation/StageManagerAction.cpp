/*
 * Sets the Stage Manager system setting with an AppleScript run by osascript, then checks that the
 * value read back matches the one asked for. execute forwards to the local run, which skips
 * doNothing, refuses a stopped token, runs the script from makeScript and maps the process ending
 * to an action status. When the script printed nothing, run asks the defaults tool before judging.
 * Every result after the script runs is built from the script's own process result, not the
 * confirmation's.
 */
#include "Automation/StageManagerAction.h"

#include "Automation/AppleScriptOutput.h"
#include "Automation/BuiltInActionResults.h"
#include "Automation/BuiltInBehaviours.h"
#include "Automation/StageManagerDefaultsRead.h"

namespace varnulo {
namespace {

// Takes everything by value, so the coroutine frame holds its own copies while suspended and never
// reaches back into the action object.
QCoro::Task<ActionResult> run(std::shared_ptr<ProcessRunning> runner, QString osascriptPath, QString defaultsPath,
                              TernaryAction selection, std::stop_token stopToken)
{
    using namespace builtInActions;
    constexpr auto type = BuiltInActionType::stageManager;
    const BuiltInBehaviour& behaviour = BuiltInBehaviours::of(type);
    const QString& actionName = behaviour.actionName;
    // Before the cancellation check, so that a superseded run raises no failure for a behaviour
    // the user left alone.
    if (selection == TernaryAction::doNothing) {
        co_return skippedResult(type, actionName);
    }
    if (stopToken.stop_requested()) {
        co_return cancelledBeforeStartResult(type, actionName);
    }
    // desired is the system value the behaviour maps this selection to. It becomes 1 or 0 in the
    // script.
    const bool desired = *behaviour.systemValue(selection);
    const ProcessResult run =
        co_await runner->run(osascriptRequest(osascriptPath, StageManagerAction::makeScript(desired ? 1 : 0)), stopToken);

    // cancelled, timedOut and terminationFailed each end with their own status. launchFailed and
    // exited fall through to the exit check below.
    switch (run.terminationReason) {
    case ProcessTerminationReason::cancelled:
        co_return resultOfRun(type, actionName, ActionStatus::cancelled, run, QStringLiteral("%1 was cancelled.").arg(actionName));
    case ProcessTerminationReason::timedOut:
        co_return resultOfRun(type, actionName, ActionStatus::timedOut, run,
                              QStringLiteral("%1 timed out while applying the system setting.").arg(actionName));
    case ProcessTerminationReason::terminationFailed:
        co_return resultOfRun(type, actionName, ActionStatus::terminationFailed, run,
                              QStringLiteral("%1 could not be stopped cleanly after cancellation.").arg(actionName));
    case ProcessTerminationReason::launchFailed:
    case ProcessTerminationReason::exited:
        break;
    }
    // This check comes before any parsing, so the output of a run that failed to launch or exited
    // non-zero is never read as the setting.
    if (run.terminationReason == ProcessTerminationReason::launchFailed || run.exitCode != 0) {
        co_return resultOfRun(type, actionName, ActionStatus::failed, run,
                              QStringLiteral("%1 failed while running AppleScript.").arg(actionName));
    }
    std::optional<bool> readBack = parseStageManagerOutput(run.standardOutput);
    // The script's read hides the defaults tool's error output, so an empty read-back is either a
    // value never written (off) or a read that failed; ask the tool itself which one it was.
    if (!readBack && run.standardOutput.trimmed().isEmpty()) {
        // The confirmation uses the same stop token. value alone decides what it read, and no
        // value leads to verificationFailed below.
        const ProcessResult confirmation =
            co_await runner->run(StageManagerDefaultsRead::request(defaultsPath), stopToken);
        readBack = StageManagerDefaultsRead::value(confirmation);
    }
    if (!readBack) {
        co_return resultOfRun(type, actionName, ActionStatus::verificationFailed, run,
                              QStringLiteral("Varnulo changed %1, but could not read back the new value.").arg(actionName));
    }
    // For example, desired true with false read back reports verificationFailed, naming the value
    // seen.
    if (*readBack != desired) {
        co_return resultOfRun(type, actionName, ActionStatus::verificationFailed, run,
                              QStringLiteral("Varnulo set %1, but verification still returned %2.")
                                  .arg(actionName, *readBack ? QStringLiteral("true") : QStringLiteral("false")));
    }
    co_return resultOfRun(type, actionName, ActionStatus::success, run,
                          desired ? behaviour.messageWhenTrue : behaviour.messageWhenFalse);
}

} // namespace

StageManagerAction::StageManagerAction(std::shared_ptr<ProcessRunning> processRunner, const ToolPaths& toolPaths)
    : m_processRunner(std::move(processRunner)), m_osascriptPath(toolPaths.osascript), m_defaultsPath(toolPaths.defaults)
{
}

// Builds a script that reads the current mode, writes the boolean only when it differs, and
// returns a fresh read. Any desiredMode other than 1 becomes 0; for example, 2 gives "set
// desiredStageManagerMode to 0". A failed or non-integer read keeps the current mode at 0 inside
// try, so a missing value counts as off and a false request writes nothing. Every %1 in the body
// becomes the domain and key joined by a space.
QString StageManagerAction::makeScript(int desiredMode)
{
    const BuiltInBehaviour& behaviour = BuiltInBehaviours::of(BuiltInActionType::stageManager);
    const QString value = behaviour.defaultsDomain + QLatin1Char(' ') + behaviour.defaultsKey;
    return QStringLiteral("set desiredStageManagerMode to %1\n").arg(desiredMode == 1 ? 1 : 0)
        + QStringLiteral(
              "set currStageManagerMode to 0\n"
              "try\n"
              "    set currStageManagerMode to (do shell script \"echo $(defaults read %1 2> /dev/null)\") as integer\n"
              "end try\n"
              "if currStageManagerMode is not desiredStageManagerMode then\n"
              "    if desiredStageManagerMode is 1 then\n"
              "        do shell script \"defaults write %1 -bool true\"\n"
              "    else\n"
              "        do shell script \"defaults write %1 -bool false\"\n"
              "    end if\n"
              "end if\n"
              "return (do shell script \"echo $(defaults read %1 2> /dev/null)\")")
              .arg(value);
}

// The context is unused here. Only the runner, the two tool paths, the selection and the token
// reach run.
QCoro::Task<ActionResult> StageManagerAction::execute(TernaryAction selection, ActionExecutionContext,
                                                      std::stop_token stopToken)
{
    return run(m_processRunner, m_osascriptPath, m_defaultsPath, selection, std::move(stopToken));
}

} // namespace varnulo
