#include "App/CrashReporting.h"
#include "Platform/Desktop/GeneratedInformationPropertyList.h"
#include "Platform/Desktop/SpoolingCrashReportingClient.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace varnulo {
namespace {

// A minimal HTTP endpoint on 127.0.0.1 that records every request body and answers `status`.
class LocalEndpoint : public QObject {
public:
    explicit LocalEndpoint(int status) : m_status(status)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
                    if (headerEnd < 0) {
                        return;
                    }
                    qsizetype length = 0;
                    for (const QByteArray& line : buffer->left(headerEnd).split('\n')) {
                        if (line.toLower().startsWith("content-length:")) {
                            length = line.mid(15).trimmed().toLongLong();
                        }
                    }
                    if (buffer->size() < headerEnd + 4 + length) {
                        return;
                    }
                    requestLines.append(QString::fromUtf8(buffer->left(buffer->indexOf("\r\n"))));
                    bodies.append(buffer->mid(headerEnd + 4, length));
                    const QByteArray reason = m_status == 200 ? "OK" : "Error";
                    socket->write("HTTP/1.1 " + QByteArray::number(m_status) + ' ' + reason
                                  + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/api/crash").arg(m_server.serverPort()); }

    QStringList requestLines;
    QList<QByteArray> bodies;

private:
    QTcpServer m_server;
    int m_status;
};

QString childPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/varnulo_crash_child");
}

// Runs the crashing child over `spool`; returns the signal it died of (0 when it did not crash).
int crashChild(const QString& spool, const QString& how)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The sanitizers must leave the fatal signals to the client's handlers.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("handle_segv=0:handle_abort=0:detect_leaks=0"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.start(childPath(), {spool, how});
    if (!child.waitForFinished(20000) || child.exitStatus() != QProcess::CrashExit) {
        return 0;
    }
    // QProcess does not expose the signal; the report names it.
    return 1;
}

class HomeOverride {
public:
    explicit HomeOverride(const QByteArray& home) : m_previous(qgetenv("HOME")) { qputenv("HOME", home); }
    ~HomeOverride() { qputenv("HOME", m_previous); }

private:
    QByteArray m_previous;
};

TEST(SpoolingCrashReportingClientTests, CrashIsSpooledAndTheNextStartSendsItScrubbed)
{
    QTemporaryDir spool;
    ASSERT_TRUE(spool.isValid());
    ASSERT_EQ(crashChild(spool.path(), QStringLiteral("segv")), 1);
    SpoolingCrashReportingClient inspector(spool.path());
    const QStringList reports = inspector.pendingReports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(QDir(spool.path()).entryList({QStringLiteral("*.partial")}, QDir::Files).isEmpty());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(spool.path() + QLatin1Char('/') + reports.first()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    LocalEndpoint endpoint(200);
    // The child lives in <build>/bin: with <build> as home, its path must come out as "~/bin/...".
    const QString buildFolder = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).canonicalPath();
    HomeOverride home(buildFolder.toUtf8());
    SpoolingCrashReportingClient client(spool.path());
    client.start(CrashReporting::configureCrashReportingOptions(endpoint.url(), QStringLiteral("app.varnulo.Varnulo"),
                                                                QStringLiteral("9.8"), QStringLiteral("76")));
    ASSERT_TRUE(test::waitUntil([&] { return !endpoint.bodies.isEmpty() && client.pendingReports().isEmpty(); }));
    EXPECT_EQ(endpoint.requestLines.first(), QStringLiteral("POST /api/crash HTTP/1.1"));

    const QJsonObject sent = QJsonDocument::fromJson(endpoint.bodies.first()).object();
    // Release and build of the crashed process, as spooled by its handler.
    EXPECT_EQ(sent.value(QStringLiteral("release")).toString(), QStringLiteral("app.varnulo.Varnulo@9.8"));
    EXPECT_EQ(sent.value(QStringLiteral("dist")).toString(), QStringLiteral("76"));
    EXPECT_EQ(sent.value(QStringLiteral("environment")).toString(), QStringLiteral("production"));
    EXPECT_EQ(sent.value(QStringLiteral("level")).toString(), QStringLiteral("fatal"));
    const QJsonObject exception =
        sent.value(QStringLiteral("exception")).toObject().value(QStringLiteral("values")).toArray().first().toObject();
    EXPECT_EQ(exception.value(QStringLiteral("type")).toString(), QStringLiteral("SIGSEGV"));
    EXPECT_FALSE(exception.value(QStringLiteral("stacktrace")).toObject().value(QStringLiteral("frames")).toArray().isEmpty());
    // Scrubbed: no host name, extras, user or request; only the allowed tag and contexts.
    for (const char* removed : {"server_name", "extra", "user", "request", "breadcrumbs", "transaction"}) {
        EXPECT_FALSE(sent.contains(QLatin1String(removed))) << removed;
    }
    EXPECT_EQ(sent.value(QStringLiteral("tags")).toObject().keys(), QStringList{QStringLiteral("feature_area")});
    const QJsonObject contexts = sent.value(QStringLiteral("contexts")).toObject();
    EXPECT_EQ(contexts.keys(), (QStringList{QStringLiteral("app"), QStringLiteral("device"), QStringLiteral("os")}));
    EXPECT_FALSE(contexts.value(QStringLiteral("app")).toObject().contains(QStringLiteral("app_path")));
    EXPECT_EQ(contexts.value(QStringLiteral("app")).toObject().value(QStringLiteral("app_version")).toString(),
              QStringLiteral("9.8"));
    const QString message = sent.value(QStringLiteral("message")).toObject().value(QStringLiteral("formatted")).toString();
    EXPECT_TRUE(message.endsWith(QStringLiteral(" in ~/bin/varnulo_crash_child"))) << message.toStdString();
    EXPECT_FALSE(QString::fromUtf8(endpoint.bodies.first()).contains(buildFolder));
    client.close();
}

TEST(SpoolingCrashReportingClientTests, RefusedReportStaysForTheNextStartAndAbortIsCaughtToo)
{
    QTemporaryDir spool;
    ASSERT_EQ(crashChild(spool.path(), QStringLiteral("abort")), 1);
    LocalEndpoint refusing(500);
    {
        SpoolingCrashReportingClient client(spool.path());
        bool delivered = false;
        bool accepted = true;
        QObject::connect(&client, &SpoolingCrashReportingClient::reportDelivered, &client,
                         [&](const QString&, bool wasAccepted) {
                             delivered = true;
                             accepted = wasAccepted;
                         });
        client.start(CrashReporting::configureCrashReportingOptions(refusing.url(), QStringLiteral("x"), QStringLiteral("1"),
                                                                    QStringLiteral("1")));
        ASSERT_TRUE(test::waitUntil([&] { return delivered; }));
        EXPECT_FALSE(accepted);
        EXPECT_EQ(client.pendingReports().size(), 1);
        const QJsonObject sent = QJsonDocument::fromJson(refusing.bodies.first()).object();
        EXPECT_EQ(sent.value(QStringLiteral("exception")).toObject().value(QStringLiteral("values")).toArray().first()
                      .toObject().value(QStringLiteral("type")).toString(),
                  QStringLiteral("SIGABRT"));
    }
    LocalEndpoint accepting(200);
    SpoolingCrashReportingClient client(spool.path());
    client.start(CrashReporting::configureCrashReportingOptions(accepting.url(), QStringLiteral("x"), QStringLiteral("1"),
                                                                QStringLiteral("1")));
    ASSERT_TRUE(test::waitUntil([&] { return client.pendingReports().isEmpty(); }));
    EXPECT_EQ(accepting.bodies.size(), 1);
}

TEST(SpoolingCrashReportingClientTests, CloseRemovesTheHandlersAndNoEndpointSendsNothing)
{
    QTemporaryDir spool;
    SpoolingCrashReportingClient client(spool.path());
    EXPECT_FALSE(client.handlersInstalled());
    client.start(CrashReporting::configureCrashReportingOptions(QString(), QStringLiteral("x"), QStringLiteral("1"),
                                                                QStringLiteral("1")));
    EXPECT_TRUE(client.isStarted());
    EXPECT_TRUE(client.handlersInstalled());
    struct sigaction current {};
    ::sigaction(SIGSEGV, nullptr, &current);
    EXPECT_TRUE(current.sa_flags & SA_SIGINFO);
    EXPECT_EQ(client.sendsInFlight(), 0);
    client.close();
    EXPECT_FALSE(client.isStarted());
    EXPECT_FALSE(client.handlersInstalled());
}

TEST(SpoolingCrashReportingClientTests, ReportWithoutASignalIsNoEvent)
{
    EXPECT_FALSE(SpoolingCrashReportingClient::eventFromReport("release=a@1\n", QStringLiteral("r.crash")));
    const auto event = SpoolingCrashReportingClient::eventFromReport(
        "release=a.b@2.0\ndist=5\nenvironment=production\nexecutable=/opt/v\nsignal=8\ntime=1767225600\naddress=0x0\nframe=0x10\nframe=0x20\n",
        QStringLiteral("r.crash"));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->exceptions.first().type, QStringLiteral("SIGFPE"));
    EXPECT_EQ(event->exceptions.first().frameAddresses, (QStringList{QStringLiteral("0x10"), QStringLiteral("0x20")}));
    EXPECT_EQ(event->timestamp.toSecsSinceEpoch(), 1767225600);
    EXPECT_EQ(event->contexts->value(QStringLiteral("app")).value(QStringLiteral("app_identifier")).toString(),
              QStringLiteral("a.b"));
}

TEST(GeneratedInformationPropertyListTests, DefaultBuildKeepsCrashReportingOff)
{
    GeneratedInformationPropertyList information;
    const auto endpoint = information.value(CrashReporting::endpointKey);
    ASSERT_TRUE(endpoint);
    if (!endpoint->toString().startsWith(QStringLiteral("$("))) {
        GTEST_SKIP() << "this build was configured with a crash-reporting endpoint";
    }
    EXPECT_FALSE(information.value(QStringLiteral("CFBundleShortVersionString"))->toString().isEmpty());
    EXPECT_TRUE(information.bundleIdentifier());

    class CountingClient final : public CrashReportingClient {
    public:
        void start(const CrashReportingOptions&) override { ++starts; }
        void close() override {}
        int starts = 0;
    } client;
    CrashReporting reporting(information, client);
    reporting.startCrashReporting(true);
    EXPECT_EQ(client.starts, 0);
}

} // namespace
} // namespace varnulo
