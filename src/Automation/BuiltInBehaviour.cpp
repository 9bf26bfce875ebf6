/*
 * Turns one behaviour row into the concrete work of a rule run. It maps the user's three-way
 * choice to a Boolean system value and back, builds the osascript text that sets a System Events
 * property, and builds and interprets the process that reads the current value. The mechanism
 * field picks the path in each switch. System Events goes through the get and set scripts, and
 * Stage Manager hands off to its own script and defaults-read helpers. An unavailable behaviour
 * yields a request with no program, an empty script and no value.
 */
#include "Automation/BuiltInBehaviour.h"

#include "Automation/AppleScriptOutput.h"
#include "Automation/DefaultProcessEnvironment.h"
#include "Automation/StageManagerAction.h"
#include "Automation/StageManagerDefaultsRead.h"

namespace varnulo {

namespace {

QString booleanText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

std::optional<bool> BuiltInBehaviour::systemValue(TernaryAction selection) const
{
    // Example: the Dock row has valueForEnable false, so enable asks for autohide false and
    // disable asks for autohide true.
    switch (selection) {
    case TernaryAction::enable: return valueForEnable;
    case TernaryAction::disable: return !valueForEnable;
    case TernaryAction::doNothing: break;
    }
    return std::nullopt;
}

TernaryAction BuiltInBehaviour::selectionRestoring(std::optional<bool> value) const
{
    // No captured value means there is nothing to put back, so the restore leaves the behaviour
    // alone.
    if (!value) {
        return TernaryAction::doNothing;
    }
    // This is the inverse of systemValue. For the Dock (valueForEnable false), a captured true
    // gives disable and a captured false gives enable.
    return *value == valueForEnable ? TernaryAction::enable : TernaryAction::disable;
}

QString BuiltInBehaviour::getScript() const
{
    // With the Dark Mode row this reads: tell application "System Events" to tell appearance
    // preferences to get dark mode.
    return QStringLiteral("tell application \"System Events\" to tell %1 to get %2").arg(scriptContainer, propertyName);
}

QString BuiltInBehaviour::setScript(bool value) const
{
    return QStringLiteral("tell application \"System Events\" to tell %1 to set %2 to %3")
        .arg(scriptContainer, propertyName, booleanText(value));
}

ProcessRequest BuiltInBehaviour::readRequest(const ToolPaths& toolPaths, double timeoutSeconds,
                                             qint64 outputLimitBytes) const
{
    ProcessRequest request;
    switch (mechanism) {
    case Mechanism::stageManagerScript:
        request = StageManagerDefaultsRead::request(toolPaths.defaults, timeoutSeconds);
        break;
    case Mechanism::systemEventsProperty:
        request.executablePath = toolPaths.osascript;
        request.arguments = {QStringLiteral("-e"), getScript()};
        request.environment = defaultProcessEnvironment();
        request.timeout = timeoutSeconds;
        request.useProcessGroup = true;
        request.endWithParent = true;
        break;
    case Mechanism::unavailable:
        // Nothing to run: the empty program fails to launch, which reads as no value.
        break;
    }
    // Set after the switch so that the Stage Manager request, which its helper builds, carries the
    // limit too.
    request.outputLimitBytes = outputLimitBytes;
    return request;
}

QString BuiltInBehaviour::writeScript(bool value) const
{
    switch (mechanism) {
    case Mechanism::stageManagerScript:
        return StageManagerAction::makeScript(value ? 1 : 0);
    case Mechanism::systemEventsProperty:
        return setScript(value);
    case Mechanism::unavailable:
        break;
    }
    return {};
}

std::optional<bool> BuiltInBehaviour::readValue(const ProcessResult& result) const
{
    switch (mechanism) {
    case Mechanism::stageManagerScript:
        return StageManagerDefaultsRead::value(result);
    case Mechanism::systemEventsProperty:
        // A run that timed out, was ended or exited non-zero gives no value, rather than a guess
        // drawn from partial output.
        if (result.terminationReason != ProcessTerminationReason::exited || result.exitCode != 0) {
            return std::nullopt;
        }
        return parseAppleScriptBooleanOutput(result.standardOutput);
    case Mechanism::unavailable:
        break;
    }
    return std::nullopt;
}

} // namespace varnulo
