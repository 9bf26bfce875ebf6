#pragma once

#include "App/CrashReportingClient.h"
#include "App/InformationPropertyList.h"

namespace varnulo {

// Starts the crash-reporting client at most once per process, and only with a usable endpoint.
class CrashReporting {
public:
    static inline const QString endpointKey = QStringLiteral("VarnuloCrashReportingEndpoint");
    static inline const QString builtInBundleIdentifier = QStringLiteral("app.varnulo.Varnulo");

    CrashReporting(const InformationPropertyList& information, CrashReportingClient& client);

    void startCrashReporting(bool enabled);
    // Closes the client when it was started.
    void close();
    bool crashReportingStarted() const { return m_started; }

    static CrashReportingOptions configureCrashReportingOptions(const QString& endpoint, const QString& identifier,
                                                                const QString& version, const QString& build);

private:
    std::optional<QString> textValue(const QString& key) const;

    const InformationPropertyList& m_information;
    CrashReportingClient& m_client;
    bool m_started = false;
};

} // namespace varnulo
