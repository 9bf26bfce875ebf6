#pragma once

#include "Automation/ActionResult.h"
#include "Automation/BuiltInActionType.h"
#include "Automation/ProcessRequest.h"
#include "Automation/ProcessResult.h"

namespace varnulo {

// Shared pieces of the built-in executors.
namespace builtInActions {

// osascript at `osascriptPath` with "-e" and the script, the default environment, 12.0 s
// timeout, 16384 bytes per stream, in a process group of its own.
ProcessRequest osascriptRequest(const QString& osascriptPath, const QString& script);

// A result of a run that ran nothing: dated now, without output.
ActionResult resultWithoutOutput(BuiltInActionType type, const QString& actionName, ActionStatus status,
                                 const QString& message);

// A behaviour left alone by the user: skipped, also in a cancelled run, so that a superseded
// run raises no failure for it.
ActionResult skippedResult(BuiltInActionType type, const QString& actionName);
// A run cancelled before it started anything.
ActionResult cancelledBeforeStartResult(BuiltInActionType type, const QString& actionName);

// A result carrying one run's dates, output and exit code.
ActionResult resultOfRun(BuiltInActionType type, const QString& actionName, ActionStatus status,
                         const ProcessResult& run, const QString& message);

} // namespace builtInActions
} // namespace varnulo
