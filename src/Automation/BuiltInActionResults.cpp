#include "Automation/BuiltInActionResults.h"

#include "Automation/DefaultProcessEnvironment.h"

namespace varnulo::builtInActions {

ProcessRequest osascriptRequest(const QString& osascriptPath, const QString& script)
{
    ProcessRequest request;
    request.executablePath = osascriptPath;
    request.arguments = {QStringLiteral("-e"), script};
    request.environment = defaultProcessEnvironment();
    request.timeout = 12.0;
    request.outputLimitBytes = 16384;
    // A group of its own: a cancel or time-out then also ends what the script started (the
    // Stage Manager script's defaults runs), which would otherwise write after the run is over.
    request.useProcessGroup = true;
    // A change the application asked for must not land once it is gone: the next launch may
    // already have put back what the change replaced.
    request.endWithParent = true;
    return request;
}

ActionResult resultWithoutOutput(BuiltInActionType type, const QString& actionName, ActionStatus status,
                                 const QString& message)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ActionResult result;
    result.actionID = rawValue(type);
    result.actionName = actionName;
    result.actionType = ActionType::builtIn;
    result.status = status;
    result.startedAt = now;
    result.finishedAt = now;
    result.userMessage = message;
    return result;
}

ActionResult skippedResult(BuiltInActionType type, const QString& actionName)
{
    return resultWithoutOutput(type, actionName, ActionStatus::skipped,
                               QStringLiteral("%1 is configured to do nothing.").arg(actionName));
}

ActionResult cancelledBeforeStartResult(BuiltInActionType type, const QString& actionName)
{
    return resultWithoutOutput(type, actionName, ActionStatus::cancelled,
                               QStringLiteral("%1 was cancelled before it started.").arg(actionName));
}

ActionResult resultOfRun(BuiltInActionType type, const QString& actionName, ActionStatus status,
                         const ProcessResult& run, const QString& message)
{
    ActionResult result;
    result.actionID = rawValue(type);
    result.actionName = actionName;
    result.actionType = ActionType::builtIn;
    result.status = status;
    result.startedAt = run.startedAt;
    result.finishedAt = run.finishedAt;
    result.standardOutput = run.standardOutput;
    result.standardError = run.standardError;
    result.exitCode = run.exitCode;
    result.userMessage = message;
    return result;
}

} // namespace varnulo::builtInActions
