/*
 * Produces the permission summary: awaits the checker, logs a warning when the automation problem
 * changes, then attaches the user message of the newest permission denial from the diagnostics log
 * of the last lookBackSeconds.
 */
#include "App/SystemPermissionStatusProvider.h"


namespace varnulo {

namespace {
// 604800 = 7 × 24 × 3600; the cut-off is the current UTC time minus this.
constexpr qint64 lookBackSeconds = 604800;
}

SystemPermissionStatusProvider::SystemPermissionStatusProvider(DiagnosticsLogging& diagnostics,
                                                               std::unique_ptr<SystemPermissionChecking> checker)
    : m_diagnostics(diagnostics)
    , m_checker(std::move(checker))
{
}

QCoro::Task<PermissionSummary> SystemPermissionStatusProvider::currentSummary()
{
    const SystemPermissionCheckResult statuses = co_await m_checker->checkPermissions();
    PermissionSummary summary;
    summary.accessibility = statuses.accessibility;
    summary.automationSystemEvents = statuses.automationSystemEvents;
    // The real reason a check failed goes to the log once, not at every poll of the same state.
    const std::optional<QString> problem = statuses.automationSystemEvents.problem;
    // Compared with the last problem seen, so a new or changed problem is logged once; when the
    // problem clears, only the memory resets, and the same problem returning later is logged
    // again.
    if (problem != m_loggedAutomationProblem) {
        m_loggedAutomationProblem = problem;
        if (problem) {
            QMap<QString, QString> context;
            context.insert(QStringLiteral("reason"), *problem);
            DiagnosticEvent event = DiagnosticEvent::now(DiagnosticLevel::warning, DiagnosticCategory::permission,
                                                         QStringLiteral("Automation access could not be verified."),
                                                         context);
            // Logging finishes before the diagnostic lookup below starts.
            co_await m_diagnostics.log(std::move(event));
        }
    }
    summary.diagnosticMessage = co_await recentPermissionDiagnosticMessage();
    co_return summary;
}

QCoro::Task<std::optional<QString>> SystemPermissionStatusProvider::recentPermissionDiagnosticMessage()
{
    QList<DiagnosticEntry> entries;
    try {
        entries = co_await m_diagnostics.entries(QDateTime::currentDateTimeUtc().addSecs(-lookBackSeconds));
    } catch (...) {
        // A read failure becomes this fixed message instead of propagating, so a summary is still
        // returned.
        co_return QStringLiteral("Recent permission diagnostics could not be read.");
    }
    // Scans from the end of the list backwards, so the last matching entry wins.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (isPermissionFailureEntry(*it)) {
            // The match guarantees the "userMessage" key is present.
            co_return it->context.value(QStringLiteral("userMessage"));
        }
    }
    co_return std::nullopt;
}

bool SystemPermissionStatusProvider::isPermissionFailureEntry(const DiagnosticEntry& entry)
{
    // Only a real denial that says what to do: a message that merely mentions a permission word
    // ("Automation paused.", a time-out) is no permission problem.
    return entry.context.value(QStringLiteral("actionStatus")) == QStringLiteral("permissionDenied")
        && entry.context.contains(QStringLiteral("userMessage"));
}

} // namespace varnulo
