/*
 * Starts the crash-reporting client from the application's information values. startCrashReporting
 * reads the endpoint, bundle identifier, version and build, builds options with
 * configureCrashReportingOptions and hands them to the client. m_started gates both directions:
 * start reaches the client at most once until close, and close reaches it only after a successful
 * start.
 */
#include "App/CrashReporting.h"

#include "App/CrashEventScrubber.h"

namespace varnulo {

CrashReporting::CrashReporting(const InformationPropertyList& information, CrashReportingClient& client)
    : m_information(information)
    , m_client(client)
{
}

std::optional<QString> CrashReporting::textValue(const QString& key) const
{
    // Only text values count; a value of any other type yields none, so the caller falls back to
    // its default.
    const std::optional<QVariant> value = m_information.value(key);
    if (!value || value->typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value->toString();
}

void CrashReporting::startCrashReporting(bool enabled)
{
    if (!enabled || m_started) {
        return;
    }
    const std::optional<QString> endpoint = textValue(endpointKey);
    // A blank endpoint, or one beginning with "$(", leaves reporting off with m_started still
    // false.
    if (!endpoint || endpoint->trimmed().isEmpty() || endpoint->startsWith(QStringLiteral("$("))) {
        return;
    }
    const QString identifier = m_information.bundleIdentifier().value_or(builtInBundleIdentifier);
    // Missing version or build default to "0", giving a release such as "id@0".
    const QString version = textValue(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("0"));
    const QString build = textValue(QStringLiteral("CFBundleVersion")).value_or(QStringLiteral("0"));
    m_client.start(configureCrashReportingOptions(*endpoint, identifier, version, build));
    m_started = true;
}

void CrashReporting::close()
{
    if (!m_started) {
        return;
    }
    m_client.close();
    m_started = false;
}

CrashReportingOptions CrashReporting::configureCrashReportingOptions(const QString& endpoint,
                                                                     const QString& identifier,
                                                                     const QString& version, const QString& build)
{
    CrashReportingOptions options;
    options.endpoint = endpoint;
    options.releaseName = identifier + QLatin1Char('@') + version;
    options.distribution = build;
    options.environment = QStringLiteral("production");
    options.sendDefaultPersonalData = false;
    options.enableCrashHandler = true;
    options.reportUncaughtExceptions = true;
    options.automaticSessionTracking = false;
    options.performanceTracing = false;
    options.networkTracking = false;
    options.fileIOTracing = false;
    options.captureFailedRequests = false;
    options.automaticBreadcrumbs = false;
    options.networkBreadcrumbs = false;
    options.swizzling = false;
    options.appHangTracking = false;
    options.metricKit = false;
    options.metricKitRawPayloads = false;
    options.structuredLogs = false;
    // Every event passes the scrubber, using the real home folder, before it is sent. Of the flags
    // above, only the crash handler and uncaught-exception reporting are on; personal data and
    // every tracing, breadcrumb and tracking option are off.
    options.beforeSend = [](CrashEvent event) { return CrashEventScrubber::scrubCrashEvent(std::move(event)); };
    return options;
}

} // namespace varnulo
