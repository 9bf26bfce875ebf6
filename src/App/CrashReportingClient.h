#pragma once

#include "App/CrashEvent.h"

#include <functional>

namespace varnulo {

struct CrashReportingOptions {
    QString endpoint;
    QString releaseName;
    QString distribution;
    QString environment;
    bool sendDefaultPersonalData = false;
    bool enableCrashHandler = true;
    bool reportUncaughtExceptions = true;
    bool automaticSessionTracking = false;
    bool performanceTracing = false;
    bool networkTracking = false;
    bool fileIOTracing = false;
    bool captureFailedRequests = false;
    bool automaticBreadcrumbs = false;
    bool networkBreadcrumbs = false;
    bool swizzling = false;
    bool appHangTracking = false;
    bool metricKit = false;
    bool metricKitRawPayloads = false;
    bool structuredLogs = false;
    // Called before every event is sent; returns the event to send.
    std::function<CrashEvent(CrashEvent)> beforeSend;
};

// The crash-reporting service client: started once with its options, closed on opt-out.
class CrashReportingClient {
public:
    virtual ~CrashReportingClient() = default;
    virtual void start(const CrashReportingOptions& options) = 0;
    virtual void close() = 0;
};

} // namespace varnulo
