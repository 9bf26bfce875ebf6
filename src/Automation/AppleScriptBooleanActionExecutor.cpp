/*
 * `execute` hands a copy of the executor to a coroutine that maps the selection to a Boolean and
 * sets the property with one osascript run. A second run then reads the property back and compares
 * it. Each run's status comes from `appleScriptActionStatus`, and any step that does not succeed
 * returns at once with a result describing that step. A successful result spans both runs.
 */
#include "Automation/AppleScriptBooleanActionExecutor.h"

#include "Automation/AppleScriptOutput.h"
#include "Automation/BuiltInActionResults.h"

namespace varnulo {
namespace {

QString booleanText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Taking `self` by value keeps the strings, callbacks and runner alive across the suspensions,
// even if the original executor is destroyed.
QCoro::Task<ActionResult> executeCopy(AppleScriptBooleanActionExecutor self, TernaryAction selection,
                                      std::stop_token stopToken)
{
    using namespace builtInActions;
    const QString& name = self.actionName;
    // A behaviour the user left alone is reported as skipped even in a cancelled run, so
    // that a superseded run raises no failure for it.
    const std::optional<bool> value = self.selectionToPropertyValue(selection);
    if (!value) {
        co_return resultWithoutOutput(self.actionType, name, ActionStatus::skipped,
                                      QStringLiteral("%1 is configured to do nothing.").arg(name));
    }
    if (stopToken.stop_requested()) {
        co_return resultWithoutOutput(self.actionType, name, ActionStatus::cancelled,
                                      QStringLiteral("%1 was cancelled before it started.").arg(name));
    }

    // The token also goes to the runner, so a stop request can end the running process.
    const ProcessResult setRun = co_await self.processRunner->run(osascriptRequest(self.osascriptPath, self.setScript(*value)), stopToken);
    const ActionStatus setStatus = appleScriptActionStatus(setRun);
    if (setStatus != ActionStatus::success) {
        co_return resultOfRun(self.actionType, name, setStatus, setRun, self.failureMessage(setStatus));
    }
    // Checked between the runs: the setting may already have changed, yet the result is
    // `cancelled` and carries the set run's output.
    if (stopToken.stop_requested()) {
        co_return resultOfRun(self.actionType, name, ActionStatus::cancelled, setRun,
                              QStringLiteral("%1 was cancelled after the system command was sent.").arg(name));
    }

    const ProcessResult readRun = co_await self.processRunner->run(osascriptRequest(self.osascriptPath, self.getScript()), stopToken);
    const ActionStatus readStatus = appleScriptActionStatus(readRun);
    if (readStatus != ActionStatus::success) {
        // The set run succeeded but the read did not, so the status is the read's own, for example
        // `timedOut`, with a message saying the change is unverified.
        co_return resultOfRun(self.actionType, name, readStatus, readRun,
                              QStringLiteral("Varnulo changed %1, but could not verify the new value.").arg(name));
    }
    const std::optional<bool> readBack = parseAppleScriptBooleanOutput(readRun.standardOutput);
    if (!readBack) {
        co_return resultOfRun(self.actionType, name, ActionStatus::verificationFailed, readRun,
                              QStringLiteral("Varnulo could not read back %1.").arg(name));
    }
    // For example, setting true and reading "false" gives `verificationFailed` with "still
    // returned false".
    if (*readBack != *value) {
        co_return resultOfRun(self.actionType, name, ActionStatus::verificationFailed, readRun,
                              QStringLiteral("Varnulo set %1, but verification still returned %2.")
                                  .arg(name, booleanText(*readBack)));
    }

    // The start time comes from the set run and the end time and exit code from the read. The
    // outputs of both runs are joined with a line feed, skipping empty ones.
    ActionResult result = resultOfRun(self.actionType, name, ActionStatus::success, readRun, self.successMessage(*value));
    result.startedAt = setRun.startedAt;
    result.standardOutput = joinedNonEmpty({setRun.standardOutput, readRun.standardOutput}, QStringLiteral("\n"));
    result.standardError = joinedNonEmpty({setRun.standardError, readRun.standardError}, QStringLiteral("\n"));
    co_return result;
}

} // namespace

// Inverted because the property hides the bar: `enable` gives false and `disable` gives true.
std::optional<bool> AppleScriptBooleanActionExecutor::autohideValue(TernaryAction selection)
{
    switch (selection) {
    case TernaryAction::enable: return false;
    case TernaryAction::disable: return true;
    case TernaryAction::doNothing: break;
    }
    return std::nullopt;
}

QString AppleScriptBooleanActionExecutor::setScript(bool value) const
{
    // The container and property are inserted verbatim, and the value as the literal "true" or
    // "false".
    return QStringLiteral("tell application \"System Events\" to tell %1 to set %2 to %3")
        .arg(scriptContainer, propertyName, booleanText(value));
}

QString AppleScriptBooleanActionExecutor::getScript() const
{
    return QStringLiteral("tell application \"System Events\" to tell %1 to get %2").arg(scriptContainer, propertyName);
}

// `failed`, and any status without its own case, gets the generic AppleScript message.
QString AppleScriptBooleanActionExecutor::failureMessage(ActionStatus status) const
{
    switch (status) {
    case ActionStatus::permissionDenied:
        return QStringLiteral("Varnulo needs Automation access to System Events to run %1.").arg(actionName);
    case ActionStatus::cancelled:
        return QStringLiteral("%1 was cancelled.").arg(actionName);
    case ActionStatus::timedOut:
        return QStringLiteral("%1 timed out while waiting for System Events.").arg(actionName);
    case ActionStatus::terminationFailed:
        return QStringLiteral("%1 could not be stopped cleanly after cancellation.").arg(actionName);
    default:
        return QStringLiteral("%1 failed while running AppleScript.").arg(actionName);
    }
}

QCoro::Task<ActionResult> AppleScriptBooleanActionExecutor::execute(TernaryAction selection,
                                                                    std::stop_token stopToken) const
{
    return executeCopy(*this, selection, std::move(stopToken));
}

} // namespace varnulo
