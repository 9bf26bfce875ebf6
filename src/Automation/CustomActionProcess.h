#pragma once

#include "Automation/ActionExecutionContext.h"
#include "Automation/ActionResult.h"
#include "Automation/ProcessRequest.h"
#include "Automation/ProcessResult.h"
#include "Automation/ProcessRunning.h"
#include "Configuration/CustomActionConfiguration.h"

#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace varnulo {

// Turns a leading "~" or "~name" of a path into that home folder; anything else unchanged.
using TildeExpansion = std::function<QString(const QString&)>;

// What one kind of custom action hands to `runCustomActionProcess`.
struct CustomActionProcessDescriptor {
    QString kindName;
    std::shared_ptr<ProcessRunning> processRunner;
    std::optional<QString> cancellationMessage;
    std::function<ProcessRequest(const CustomActionConfiguration&, const ActionExecutionContext&)> makeRequest;
};

// The request every kind builds: its program, arguments and process-group choice, with the
// custom-action environment, working directory, the action's timeout (30.0 s when absent)
// and 32768 bytes kept per stream.
ProcessRequest makeCustomActionRequest(const CustomActionConfiguration& action, const ActionExecutionContext& context,
                                       const QString& program, const QStringList& arguments, bool useProcessGroup,
                                       const TildeExpansion& expandTilde);

// Defaults, then the VARNULO_ variables, then the action's own entries (keys trimmed,
// blank keys skipped; a later entry wins).
QMap<QString, QString> customActionEnvironment(const ActionExecutionContext& context,
                                               const CustomActionConfiguration& action);
// None for an absent or blank working directory; else the trimmed path with a leading
// tilde expanded.
std::optional<QString> customActionWorkingDirectory(const CustomActionConfiguration& action,
                                                    const TildeExpansion& expandTilde);
QString customActionResultMessage(const ProcessResult& result, const CustomActionConfiguration& action,
                                  const QString& kindName, const std::optional<QString>& cancellationMessage);
// The result of a custom action that never ran: dated now, without output.
ActionResult customActionResultWithoutRun(const CustomActionConfiguration& action, ActionStatus status,
                                          const QString& message);
ActionResult unavailableCustomActionResult(const CustomActionConfiguration& action);

// Runs one custom action through its descriptor; main thread; never fails.
QCoro::Task<ActionResult> runCustomActionProcess(CustomActionConfiguration action, ActionExecutionContext context,
                                                 CustomActionProcessDescriptor descriptor, std::stop_token stopToken);

} // namespace varnulo
