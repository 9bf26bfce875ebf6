/*
 * Runs one custom action immediately for the settings window and records the outcome. The main
 * constructor indexes executors by the type each one reports. The other constructor builds the
 * default executors over a fresh ProcessRunner. runPreview builds a one-off execution context
 * marked as a preview and awaits the matching executor, or falls back to an unavailable result. It
 * then logs an error-level event for a failed status and an info-level one otherwise, and returns
 * the result.
 */
#include "Automation/CustomActionPreviewRunner.h"

#include "Automation/CustomActionProcess.h"
#include "Automation/DefaultCustomExecutors.h"
#include "Automation/ProcessRunner.h"
#include "Support/UuidText.h"

namespace varnulo {

CustomActionPreviewRunner::CustomActionPreviewRunner(
    const QList<std::shared_ptr<CustomActionExecuting>>& executors, std::shared_ptr<DiagnosticsLogging> diagnostics)
    : m_diagnostics(std::move(diagnostics))
{
    for (const auto& executor : executors) {
        // Null entries are dropped, so a type whose only executor is null previews as unavailable.
        if (executor) {
            m_executors.insert(executor->customActionType(), executor);
        }
    }
}

CustomActionPreviewRunner::CustomActionPreviewRunner(const ToolPaths& toolPaths, const TildeExpansion& expandTilde,
                                                     std::shared_ptr<DiagnosticsLogging> diagnostics)
    : CustomActionPreviewRunner(defaultCustomExecutors(std::make_shared<ProcessRunner>(), toolPaths, expandTilde),
                                std::move(diagnostics))
{
}

QMap<QString, QString> CustomActionPreviewRunner::previewResultDiagnosticsContext(const DesktopConfiguration& desktop,
                                                                                  const ActionResult& result)
{
    QMap<QString, QString> context = result.diagnosticsContext();
    // These are inserted after copying the result's context, so these three keys replace any keys
    // of the same name that the result carried.
    context.insert(QStringLiteral("desktopConfigurationID"), uuidText(desktop.id.rawValue));
    context.insert(QStringLiteral("desktopName"), desktop.name);
    context.insert(QStringLiteral("isPreview"), QStringLiteral("true"));
    return context;
}

QCoro::Task<ActionResult> CustomActionPreviewRunner::runPreview(DesktopConfiguration desktop,
                                                                CustomActionConfiguration action,
                                                                std::stop_token stopToken)
{
    // Copies keep the run independent of this runner's lifetime.
    const auto executor = m_executors.value(action.type);
    const auto diagnostics = m_diagnostics;

    ActionExecutionContext context;
    // A fresh random ID per preview keeps its diagnostics apart from real rule runs and from other
    // previews.
    context.ruleRunID = QUuid::createUuid();
    context.desktopConfigurationID = desktop.id;
    context.spaceUUID = desktop.spaceUUID;
    context.desktopName = desktop.name;
    context.triggeredAt = QDateTime::currentDateTimeUtc();
    context.isPreview = true;

    // Kept out of a conditional expression: g++ 12 mishandles co_await inside one.
    ActionResult result = unavailableCustomActionResult(action);
    // With no executor for the type, the unavailable result stands and is still logged below.
    if (executor) {
        result = co_await executor->execute(action, context, stopToken);
    }

    // Without a logger the result is still returned, just not recorded.
    if (diagnostics) {
        DiagnosticEvent event = DiagnosticEvent::now(
            isFailure(result.status) ? DiagnosticLevel::error : DiagnosticLevel::info, DiagnosticCategory::action,
            QStringLiteral("Custom action preview finished with status %1.").arg(rawValue(result.status)),
            previewResultDiagnosticsContext(desktop, result));
        // This is awaited before returning, so the caller gets the result only after the event has
        // been handed to the logger.
        co_await diagnostics->log(std::move(event));
    }
    co_return result;
}

} // namespace varnulo
