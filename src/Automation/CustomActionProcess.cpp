/*
 * Builds the child process behind a custom action and turns its outcome into an ActionResult.
 * makeCustomActionRequest assembles a ProcessRequest from three parts: the layered environment,
 * the trimmed and tilde-expanded working directory, and the timeout and output cap. Each kind
 * supplies its program and arguments through a descriptor. runCustomActionProcess checks the stop
 * token and the environment before launching anything, then awaits the descriptor's runner. It
 * maps the run's termination reason to a status with statusOf and to a message with
 * customActionResultMessage. Paths that never launch go through customActionResultWithoutRun
 * instead.
 */
#include "Automation/CustomActionProcess.h"

#include "Automation/DefaultProcessEnvironment.h"
#include "Automation/ProcessRunner.h"
#include "Support/UuidText.h"

namespace varnulo {
namespace {

// Used only when the action leaves timeoutSeconds absent.
constexpr double defaultTimeoutSeconds = 30.0;
// Applies separately to standard output and standard error.
constexpr qint64 outputLimitBytes = 32768;

// Only a normal exit with code 0 is a success. An exited result with code 2 is failed, and so is
// one with no exit code, since an empty optional never equals 0.
ActionStatus statusOf(const ProcessResult& result)
{
    switch (result.terminationReason) {
    case ProcessTerminationReason::exited:
        return result.exitCode == 0 ? ActionStatus::success : ActionStatus::failed;
    case ProcessTerminationReason::launchFailed: return ActionStatus::failed;
    case ProcessTerminationReason::cancelled: return ActionStatus::cancelled;
    case ProcessTerminationReason::timedOut: return ActionStatus::timedOut;
    case ProcessTerminationReason::terminationFailed: return ActionStatus::terminationFailed;
    }
    // Reached only for a value outside the listed reasons; it counts as a failure.
    return ActionStatus::failed;
}

} // namespace

// Later inserts replace earlier ones, so the action's own entries override both the defaults and
// the VARNULO_ variables. An entry keyed " PATH " is trimmed to "PATH" and replaces the default
// search path. Keys are not checked for "=" or NUL here; runCustomActionProcess rejects those
// before launch.
QMap<QString, QString> customActionEnvironment(const ActionExecutionContext& context,
                                               const CustomActionConfiguration& action)
{
    QMap<QString, QString> environment = defaultProcessEnvironment();
    environment.insert(QStringLiteral("VARNULO_DESKTOP_NAME"), context.desktopName);
    environment.insert(QStringLiteral("VARNULO_DESKTOP_CONFIGURATION_ID"), uuidText(context.desktopConfigurationID.rawValue));
    environment.insert(QStringLiteral("VARNULO_RULE_RUN_ID"), uuidText(context.ruleRunID));
    environment.insert(QStringLiteral("VARNULO_IS_PREVIEW"), context.isPreview ? QStringLiteral("1") : QStringLiteral("0"));
    environment.insert(QStringLiteral("VARNULO_ACTION_NAME"), action.name);
    // The space variable is present only when the context carries a Space.
    if (context.spaceUUID) {
        environment.insert(QStringLiteral("VARNULO_SPACE_UUID"), context.spaceUUID->rawValue);
    }
    for (const CustomActionEnvironmentVariable& variable : action.environment) {
        // Only keys are trimmed; values reach the child exactly as configured.
        const QString key = variable.key.trimmed();
        if (!key.isEmpty()) {
            environment.insert(key, variable.value);
        }
    }
    return environment;
}

// For "  ~/scripts " the result is whatever expandTilde returns for "~/scripts". With an empty
// TildeExpansion the trimmed text comes back unexpanded.
std::optional<QString> customActionWorkingDirectory(const CustomActionConfiguration& action,
                                                    const TildeExpansion& expandTilde)
{
    if (!action.workingDirectory) {
        return std::nullopt;
    }
    const QString trimmed = action.workingDirectory->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return expandTilde ? expandTilde(trimmed) : trimmed;
}

// endWithParent keeps its default of false, so a user's command keeps running if the application
// ends.
ProcessRequest makeCustomActionRequest(const CustomActionConfiguration& action, const ActionExecutionContext& context,
                                       const QString& program, const QStringList& arguments, bool useProcessGroup,
                                       const TildeExpansion& expandTilde)
{
    ProcessRequest request;
    request.executablePath = program;
    request.arguments = arguments;
    request.environment = customActionEnvironment(context, action);
    request.workingDirectory = customActionWorkingDirectory(action, expandTilde);
    request.timeout = action.timeoutSeconds.value_or(defaultTimeoutSeconds);
    request.outputLimitBytes = outputLimitBytes;
    request.useProcessGroup = useProcessGroup;
    return request;
}

// The launch-failure text names the kind, not the action. A run of "Backup" that exits with 3
// reads "Backup failed with exit code 3."; an exited run without a code reads "unknown" in place
// of the number. A cancellation uses the kind's own message when it has one.
QString customActionResultMessage(const ProcessResult& result, const CustomActionConfiguration& action,
                                  const QString& kindName, const std::optional<QString>& cancellationMessage)
{
    const QString& name = action.name;
    switch (result.terminationReason) {
    case ProcessTerminationReason::exited:
        if (result.exitCode == 0) {
            return QStringLiteral("%1 finished.").arg(name);
        }
        return QStringLiteral("%1 failed with exit code %2.")
            .arg(name, result.exitCode ? QString::number(*result.exitCode) : QStringLiteral("unknown"));
    case ProcessTerminationReason::cancelled:
        return cancellationMessage.value_or(QStringLiteral("%1 was cancelled.").arg(name));
    case ProcessTerminationReason::timedOut:
        return QStringLiteral("%1 timed out.").arg(name);
    case ProcessTerminationReason::launchFailed:
        return QStringLiteral("%1 could not be launched.").arg(kindName);
    case ProcessTerminationReason::terminationFailed:
        return QStringLiteral("%1 could not be stopped cleanly after cancellation.").arg(name);
    }
    // An unlisted reason yields an empty message.
    return QString();
}

// Start and finish are the same instant; output and exit code stay at their defaults.
ActionResult customActionResultWithoutRun(const CustomActionConfiguration& action, ActionStatus status,
                                          const QString& message)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ActionResult result;
    result.actionID = uuidText(action.id);
    result.actionName = action.name;
    result.actionType = ActionType::custom;
    result.status = status;
    result.startedAt = now;
    result.finishedAt = now;
    result.userMessage = message;
    return result;
}

// Reported with status unavailable, not failed.
ActionResult unavailableCustomActionResult(const CustomActionConfiguration& action)
{
    return customActionResultWithoutRun(action, ActionStatus::unavailable,
                                        QStringLiteral("No runner is available for this custom action type."));
}

// Parameters are taken by value so the coroutine owns them across its suspension.
QCoro::Task<ActionResult> runCustomActionProcess(CustomActionConfiguration action, ActionExecutionContext context,
                                                 CustomActionProcessDescriptor descriptor, std::stop_token stopToken)
{
    // A stop that arrived already skips building the request and launching the process.
    if (stopToken.stop_requested()) {
        co_return customActionResultWithoutRun(action, ActionStatus::cancelled,
                                               QStringLiteral("%1 was cancelled before it started.").arg(action.name));
    }
    const ProcessRequest request = descriptor.makeRequest(action, context);
    // A name holding "=" or a NUL byte would reach the child as a different variable (or be
    // cut short); refuse to run rather than hand over a garbled environment.
    if (const auto problem = ProcessRunner::environmentProblem(request.environment)) {
        // The problem text starts with a capital, so it is lowered to read as one sentence after
        // the colon. The problem strings the runner produces are never empty, so index 0 exists.
        QString detail = *problem;
        detail[0] = detail[0].toLower();
        co_return customActionResultWithoutRun(action, ActionStatus::failed,
                                               QStringLiteral("%1 was not run: %2").arg(action.name, detail));
    }
    // The runner also handles cancellation through stopToken, reporting it as its termination
    // reason.
    const ProcessResult run = co_await descriptor.processRunner->run(request, stopToken);

    ActionResult result;
    result.actionID = uuidText(action.id);
    result.actionName = action.name;
    result.actionType = ActionType::custom;
    result.status = statusOf(run);
    // These times come from the run itself, unlike the single instant stamped on results that
    // never ran.
    result.startedAt = run.startedAt;
    result.finishedAt = run.finishedAt;
    result.standardOutput = run.standardOutput;
    result.standardError = run.standardError;
    result.exitCode = run.exitCode;
    result.userMessage = customActionResultMessage(run, action, descriptor.kindName, descriptor.cancellationMessage);
    co_return result;
}

} // namespace varnulo
