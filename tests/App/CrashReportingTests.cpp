/*
 * Unit tests for CrashReporting, which reads an endpoint and bundle values from an information
 * property list and hands a built options record to a CrashReportingClient. A recording client
 * stands in for the real one. It keeps every options value passed to start and counts close calls,
 * so each test can check whether reporting started, how often, and with which options. The tests
 * cover which endpoint values count as usable, the enable flag and repeated starts, close followed
 * by a fresh start, and the fixed option values together with the beforeSend scrubber.
 */
#include "App/CrashEventScrubber.h"
#include "App/CrashReporting.h"
#include "Fakes/FakeInformationPropertyList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

namespace varnulo {
namespace {

using test::FakeInformationPropertyList;

// Test double that reports nothing: each start call appends its options to starts, and each close
// call adds one to closes.
class RecordingClient final : public CrashReportingClient {
public:
    void start(const CrashReportingOptions& options) override { starts.push_back(options); }
    void close() override { ++closes; }
    std::vector<CrashReportingOptions> starts;
    int closes = 0;
};

TEST(CrashReportingTests, OnlyAUsableEndpointStartsTheClient)
{
    struct Case {
        std::optional<QVariant> endpoint;
        bool starts;
    };
    // Rows that must not start are a missing key, the unexpanded placeholder text, an empty
    // string, whitespace only, and a non-string value. Both accepted rows keep their surrounding
    // blanks, which shows the client receives the value untrimmed.
    const std::vector<Case> cases{
        {std::nullopt, false},
        {QVariant(QStringLiteral("$(VARNULO_CRASH_REPORTING_ENDPOINT)")), false},
        {QVariant(QString()), false},
        {QVariant(QStringLiteral(" \n\t ")), false},
        {QVariant(42), false},
        {QVariant(QStringLiteral(" $(X)")), true},
        {QVariant(QStringLiteral("  http://127.0.0.1:9/report \n")), true},
    };
    for (const Case& c : cases) {
        // rowOf labels any failure with the row it came from, so a failing case can be found in
        // the table.
        SCOPED_TRACE(varnulo::test::rowOf(cases, c));
        FakeInformationPropertyList information;
        // A null optional leaves the key out altogether, which differs from a key that is present
        // but empty.
        if (c.endpoint) {
            information.values.insert(CrashReporting::endpointKey, *c.endpoint);
        }
        RecordingClient client;
        CrashReporting reporting(information, client);
        reporting.startCrashReporting(true);
        EXPECT_EQ(client.starts.size(), c.starts ? 1u : 0u);
        EXPECT_EQ(reporting.crashReportingStarted(), c.starts);
        if (c.starts) {
            // The endpoint is handed on exactly as read, blanks included.
            EXPECT_EQ(client.starts.front().endpoint, c.endpoint->toString());
        }
    }
}

// Passing false starts nothing, and a later true still starts once. The second true call is
// ignored because reporting is already running, so starts ends with one entry.
TEST(CrashReportingTests, DisabledNeverStartsAndSecondStartIsIgnored)
{
    FakeInformationPropertyList information;
    information.values.insert(CrashReporting::endpointKey, QStringLiteral("http://127.0.0.1:9/"));
    RecordingClient client;
    CrashReporting reporting(information, client);
    reporting.startCrashReporting(false);
    EXPECT_TRUE(client.starts.empty());
    reporting.startCrashReporting(true);
    reporting.startCrashReporting(true);
    EXPECT_EQ(client.starts.size(), 1u);
}

TEST(CrashReportingTests, CloseAndRestartReadTheOptionsAfresh)
{
    FakeInformationPropertyList information;
    information.values.insert(CrashReporting::endpointKey, QStringLiteral("http://127.0.0.1:9/a"));
    RecordingClient client;
    CrashReporting reporting(information, client);
    // Closing before any start never reaches the client, so closes stays at zero.
    reporting.close();
    EXPECT_EQ(client.closes, 0);
    reporting.startCrashReporting(true);
    reporting.close();
    EXPECT_EQ(client.closes, 1);
    // After close the started flag is cleared. The next start reads the list again, so the
    // endpoint changed to b is the one that gets passed on.
    EXPECT_FALSE(reporting.crashReportingStarted());
    information.values.insert(CrashReporting::endpointKey, QStringLiteral("http://127.0.0.1:9/b"));
    reporting.startCrashReporting(true);
    ASSERT_EQ(client.starts.size(), 2u);
    EXPECT_EQ(client.starts.back().endpoint, QStringLiteral("http://127.0.0.1:9/b"));
}

TEST(CrashReportingTests, OptionsCarryReleaseDistributionAndEverythingElseOff)
{
    struct Case {
        QMap<QString, QVariant> values;
        std::optional<QString> identifier;
        QString release;
        QString distribution;
    };
    const QString endpoint = QStringLiteral("http://127.0.0.1:9/");
    const std::vector<Case> cases{
        {{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2")}, {QStringLiteral("CFBundleVersion"), QStringLiteral("34")}},
         QStringLiteral("app.example.Test"), QStringLiteral("app.example.Test@1.2"), QStringLiteral("34")},
        {{}, std::nullopt, CrashReporting::builtInBundleIdentifier + QStringLiteral("@0"), QStringLiteral("0")},
        {{{QStringLiteral("CFBundleShortVersionString"), 3}, {QStringLiteral("CFBundleVersion"), QVariant()}},
         QStringLiteral("x"), QStringLiteral("x@0"), QStringLiteral("0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(varnulo::test::rowOf(cases, c));
        FakeInformationPropertyList information;
        information.values = c.values;
        // The endpoint is inserted after the row's values are copied, so every row gets a usable
        // endpoint and starts.
        information.values.insert(CrashReporting::endpointKey, endpoint);
        information.identifier = c.identifier;
        RecordingClient client;
        CrashReporting reporting(information, client);
        reporting.startCrashReporting(true);
        ASSERT_EQ(client.starts.size(), 1u);
        const CrashReportingOptions& options = client.starts.front();
        EXPECT_EQ(options.releaseName, c.release);
        EXPECT_EQ(options.distribution, c.distribution);
        EXPECT_EQ(options.environment, QStringLiteral("production"));
        EXPECT_FALSE(options.sendDefaultPersonalData);
        EXPECT_TRUE(options.enableCrashHandler);
        EXPECT_TRUE(options.reportUncaughtExceptions);
        // Every optional tracing, breadcrumb and collection feature listed here must come out off;
        // only the crash handler and uncaught-exception reporting are on.
        for (bool off : {options.automaticSessionTracking, options.performanceTracing, options.networkTracking,
                         options.fileIOTracing, options.captureFailedRequests, options.automaticBreadcrumbs,
                         options.networkBreadcrumbs, options.swizzling, options.appHangTracking, options.metricKit,
                         options.metricKitRawPayloads, options.structuredLogs}) {
            EXPECT_FALSE(off);
        }
        // beforeSend must be set. It removes the server name and replaces the home directory
        // prefix with a tilde, so home plus /x becomes ~/x.
        ASSERT_TRUE(options.beforeSend);
        CrashEvent event;
        event.serverName = QStringLiteral("host");
        event.message = QDir::homePath() + QStringLiteral("/x");
        const CrashEvent sent = options.beforeSend(event);
        EXPECT_FALSE(sent.serverName);
        EXPECT_EQ(sent.message, QStringLiteral("~/x"));
    }
}

} // namespace
} // namespace varnulo
