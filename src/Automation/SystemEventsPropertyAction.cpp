/*
 * Runs one Boolean System Events behaviour as two osascript calls: the set script for the chosen
 * value, then the get script, whose printed Boolean must match that value. The action keeps a copy
 * of its behaviour row, the runner and the osascript path. execute hands copies of all three to a
 * free coroutine, so the coroutine never refers back to the action while it waits. Each stage that
 * fails ends early with a result naming the status and the run that produced it.
 */
#include "Automation/SystemEventsPropertyAction.h"

#include "Automation/AppleScriptOutput.h"
#include "Automation/BuiltInActionResults.h"
#include "Automation/BuiltInBehaviours.h"

namespace varnulo {
namespace {

QString booleanText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Gives a failed set run's status its user message; any status not listed here, such as a plain
// failure, gets the generic AppleScript wording.
QString failureMessage(const QString& name, ActionStatus status)
{
    switch (status) {
    case ActionStatus::permissionDenied:
        return QStringLiteral("Varnulo needs Automation access to System Events to run %1.").arg(name);
    case ActionStatus::cancelled:
        return QStringLiteral("%1 was cancelled.").arg(name);
    case ActionStatus::timedOut:
        return QStringLiteral("%1 timed out while waiting for System Events.").arg(name);
    case ActionStatus::terminationFailed:
        return QStringLiteral("%1 could not be stopped cleanly after cancellation.").arg(name);
    default:
        return QStringLiteral("%1 failed while running AppleScript.").arg(name);
    }
}

QCoro::Task<ActionResult> run(BuiltInBehaviour behaviour, std::shared_ptr<ProcessRunning> runner, QString osascriptPath,
                              TernaryAction selection, std::stop_token stopToken)
{
    using namespace builtInActions;
    const BuiltInActionType type = behaviour.type;
    const QString& name = behaviour.actionName;
    // Before the cancellation check, so that a superseded run raises no failure for a behaviour
    // the user left alone.
    const std::optional<bool> value = behaviour.systemValue(selection);
    if (!value) {
        co_return skippedResult(type, name);
    }
    if (stopToken.stop_requested()) {
        co_return cancelledBeforeStartResult(type, name);
    }

    const ProcessResult setRun = co_await runner->run(osascriptRequest(osascriptPath, behaviour.setScript(*value)), stopToken);
    const ActionStatus setStatus = appleScriptActionStatus(setRun);
    if (setStatus != ActionStatus::success) {
        co_return resultOfRun(type, name, setStatus, setRun, failureMessage(name, setStatus));
    }
    // A stop that arrives after a successful set skips only the verification. The result carries
    // the set run, because the change was already sent.
    if (stopToken.stop_requested()) {
        co_return resultOfRun(type, name, ActionStatus::cancelled, setRun,
                              QStringLiteral("%1 was cancelled after the system command was sent.").arg(name));
    }

    const ProcessResult readRun = co_await runner->run(osascriptRequest(osascriptPath, behaviour.getScript()), stopToken);
    const ActionStatus readStatus = appleScriptActionStatus(readRun);
    if (readStatus != ActionStatus::success) {
        co_return resultOfRun(type, name, readStatus, readRun,
                              QStringLiteral("Varnulo changed %1, but could not verify the new value.").arg(name));
    }
    // A read that ran cleanly but printed something other than a Boolean counts as a verification
    // failure, not a run failure.
    const std::optional<bool> readBack = parseAppleScriptBooleanOutput(readRun.standardOutput);
    if (!readBack) {
        co_return resultOfRun(type, name, ActionStatus::verificationFailed, readRun,
                              QStringLiteral("Varnulo could not read back %1.").arg(name));
    }
    // Example: the selection asks for true and the set succeeds, but the get script prints false;
    // the result is verificationFailed and its message ends in "false".
    if (*readBack != *value) {
        co_return resultOfRun(type, name, ActionStatus::verificationFailed, readRun,
                              QStringLiteral("Varnulo set %1, but verification still returned %2.")
                                  .arg(name, booleanText(*readBack)));
    }

    // The success result starts from the read run, then takes the set run's start time and the
    // output of both runs joined by a newline, so it covers the whole exchange.
    ActionResult result = resultOfRun(type, name, ActionStatus::success, readRun,
                                      *value ? behaviour.messageWhenTrue : behaviour.messageWhenFalse);
    result.startedAt = setRun.startedAt;
    result.standardOutput = joinedNonEmpty({setRun.standardOutput, readRun.standardOutput}, QStringLiteral("\n"));
    result.standardError = joinedNonEmpty({setRun.standardError, readRun.standardError}, QStringLiteral("\n"));
    co_return result;
}

} // namespace

SystemEventsPropertyAction::SystemEventsPropertyAction(BuiltInActionType type, std::shared_ptr<ProcessRunning> processRunner,
                                                       const ToolPaths& toolPaths)
    : m_behaviour(BuiltInBehaviours::of(type))
    , m_processRunner(std::move(processRunner))
    , m_osascriptPath(toolPaths.osascript)
{
}

QCoro::Task<ActionResult> SystemEventsPropertyAction::execute(TernaryAction selection, ActionExecutionContext,
                                                              std::stop_token stopToken)
{
    // Copies rather than references to the members go into the task, so it stays valid if the
    // action is destroyed while it waits.
    return run(m_behaviour, m_processRunner, m_osascriptPath, selection, std::move(stopToken));
}

} // namespace varnulo
