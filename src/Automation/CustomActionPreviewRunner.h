#pragma once

#include "Automation/ActionResult.h"
#include "Automation/CustomActionExecuting.h"
#include "Automation/CustomActionProcess.h"
#include "Automation/ToolPaths.h"
#include "Configuration/AppConfiguration.h"
#include "Diagnostics/DiagnosticsLogging.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <memory>
#include <optional>
#include <stop_token>

namespace varnulo {

// The settings window's test run of one custom action: runs it at once, whatever its
// enabled flag and run condition say, and logs the outcome.
class CustomActionPreviewRunner {
public:
    // One executor per type; a later one in the list replaces an earlier one of the same type.
    CustomActionPreviewRunner(const QList<std::shared_ptr<CustomActionExecuting>>& executors,
                              std::shared_ptr<DiagnosticsLogging> diagnostics);
    // The default executors over a new process runner.
    CustomActionPreviewRunner(const ToolPaths& toolPaths, const TildeExpansion& expandTilde,
                              std::shared_ptr<DiagnosticsLogging> diagnostics);

    // Main thread; never fails.
    QCoro::Task<ActionResult> runPreview(DesktopConfiguration desktop, CustomActionConfiguration action,
                                         std::stop_token stopToken = {});

    // The result's diagnostics context with "desktopConfigurationID", "desktopName" and
    // "isPreview" = "true".
    static QMap<QString, QString> previewResultDiagnosticsContext(const DesktopConfiguration& desktop,
                                                                  const ActionResult& result);

private:
    QHash<CustomActionType, std::shared_ptr<CustomActionExecuting>> m_executors;
    std::shared_ptr<DiagnosticsLogging> m_diagnostics;
};

} // namespace varnulo
