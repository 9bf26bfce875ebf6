#include "App/SystemPermissionStatusProvider.h"

#include <QStringList>

namespace varnulo {

namespace {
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
    summary.diagnosticMessage = co_await recentPermissionDiagnosticMessage();
    co_return summary;
}

QCoro::Task<std::optional<QString>> SystemPermissionStatusProvider::recentPermissionDiagnosticMessage()
{
    QList<DiagnosticEntry> entries;
    try {
        entries = co_await m_diagnostics.entries(QDateTime::currentDateTimeUtc().addSecs(-lookBackSeconds));
    } catch (...) {
        co_return QStringLiteral("Recent permission diagnostics could not be read.");
    }
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (isPermissionFailureEntry(*it)) {
            const auto found = it->context.constFind(QStringLiteral("userMessage"));
            if (found == it->context.constEnd()) {
                co_return std::nullopt;
            }
            co_return *found;
        }
    }
    co_return std::nullopt;
}

bool SystemPermissionStatusProvider::isPermissionFailureEntry(const DiagnosticEntry& entry)
{
    if (entry.context.value(QStringLiteral("actionStatus")) == QStringLiteral("permissionDenied")) {
        return true;
    }
    QStringList parts{entry.message};
    for (auto it = entry.context.cbegin(); it != entry.context.cend(); ++it) {
        parts.append(it.value());
    }
    const QString text = parts.join(QLatin1Char(' ')).toLower();
    static const char* const words[] = {"automation", "system events", "apple events", "privacy",
                                        "not authorized", "not authorised", "not permitted"};
    for (const char* word : words) {
        if (text.contains(QLatin1String(word))) {
            return true;
        }
    }
    return false;
}

} // namespace varnulo
