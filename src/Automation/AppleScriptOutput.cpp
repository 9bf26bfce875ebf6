/*
 * Reads the results of the built-in behaviours' osascript runs. It parses Boolean output and maps
 * a `ProcessResult` to an `ActionStatus`, using text matching to tell permission failures from
 * other failed exits. It also joins captured streams while skipping empty ones.
 */
#include "Automation/AppleScriptOutput.h"

namespace varnulo {

std::optional<bool> parseAppleScriptBooleanOutput(const QString& text)
{
    const QString value = text.trimmed().toLower();
    if (value == QLatin1String("true")) {
        return true;
    }
    if (value == QLatin1String("false")) {
        return false;
    }
    return std::nullopt;
}

std::optional<bool> parseStageManagerOutput(const QString& text)
{
    const QString value = text.trimmed().toLower();
    // Accepts more spellings than the AppleScript parser: "1", "yes" and "true" all mean on.
    if (value == QLatin1String("1") || value == QLatin1String("true") || value == QLatin1String("yes")) {
        return true;
    }
    if (value == QLatin1String("0") || value == QLatin1String("false") || value == QLatin1String("no")) {
        return false;
    }
    return std::nullopt;
}

bool isPermissionDeniedOutput(const QString& text)
{
    const QString lowered = text.toLower();
    // These are plain substring matches on lower-cased text, so any failed output that merely
    // mentions "automation" or "privacy" counts as a permission problem.
    for (const char* words : {"not authorized", "not authorised", "not permitted", "permission", "privacy",
                              "automation", "apple events"}) {
        if (lowered.contains(QLatin1String(words))) {
            return true;
        }
    }
    return false;
}

ActionStatus appleScriptActionStatus(const ProcessResult& result)
{
    // The termination reason is decided first, and the exit code is consulted only when the
    // process actually exited.
    switch (result.terminationReason) {
    case ProcessTerminationReason::cancelled: return ActionStatus::cancelled;
    case ProcessTerminationReason::timedOut: return ActionStatus::timedOut;
    case ProcessTerminationReason::launchFailed: return ActionStatus::failed;
    case ProcessTerminationReason::terminationFailed: return ActionStatus::terminationFailed;
    case ProcessTerminationReason::exited: break;
    }
    if (result.exitCode == 0) {
        return ActionStatus::success;
    }
    // The two streams are joined with a line feed, so the text of both is searched at once.
    return isPermissionDeniedOutput(result.standardOutput + QLatin1Char('\n') + result.standardError) ? ActionStatus::permissionDenied
                                                                                      : ActionStatus::failed;
}

// For example, {"a", "", "b"} with "\n" gives "a\nb", and all-empty input gives an empty string.
QString joinedNonEmpty(const QStringList& strings, const QString& separator)
{
    QStringList kept;
    for (const QString& text : strings) {
        if (!text.isEmpty()) {
            kept.append(text);
        }
    }
    return kept.join(separator);
}

} // namespace varnulo
