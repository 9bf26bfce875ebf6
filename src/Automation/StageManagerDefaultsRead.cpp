/*
 * Builds the single defaults-tool request that reads Stage Manager's key, and turns its result
 * into on, off or no value. request takes the domain and key from the built-in table. value
 * accepts only a normal exit: status zero is parsed as the key's output, and the key-absent status
 * with the tool's own "does not exist" wording counts as off.
 */
#include "Automation/StageManagerDefaultsRead.h"

#include "Automation/AppleScriptOutput.h"
#include "Automation/BuiltInBehaviours.h"
#include "Automation/DefaultProcessEnvironment.h"

namespace varnulo {

namespace {

// The defaults tool's status for a domain or key it does not hold.
constexpr int keyAbsentExitCode = 1;

} // namespace

ProcessRequest StageManagerDefaultsRead::request(const QString& defaultsPath, double timeoutSeconds)
{
    ProcessRequest request;
    request.executablePath = defaultsPath;
    const BuiltInBehaviour& behaviour = BuiltInBehaviours::of(BuiltInActionType::stageManager);
    request.arguments = {QStringLiteral("read"), behaviour.defaultsDomain, behaviour.defaultsKey};
    request.environment = defaultProcessEnvironment();
    request.timeout = timeoutSeconds;
    request.outputLimitBytes = outputLimitBytes;
    request.useProcessGroup = true;
    request.endWithParent = true;
    return request;
}

std::optional<bool> StageManagerDefaultsRead::value(const ProcessResult& result)
{
    // A run that was killed, timed out or never launched, or one with no exit status, tells
    // nothing about the key.
    if (result.terminationReason != ProcessTerminationReason::exited || !result.exitCode) {
        return std::nullopt;
    }
    if (*result.exitCode == 0) {
        return parseStageManagerOutput(result.standardOutput);
    }
    // Never written: Stage Manager has never been turned on.
    if (*result.exitCode == keyAbsentExitCode
        && result.standardError.contains(QLatin1String("does not exist"), Qt::CaseInsensitive)) {
        return false;
    }
    return std::nullopt;
}

} // namespace varnulo
