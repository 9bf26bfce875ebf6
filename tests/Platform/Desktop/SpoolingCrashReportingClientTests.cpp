/*
 * Tests SpoolingCrashReportingClient end to end: a helper binary crashes on purpose and spools a
 * report into a temporary folder, and a client in this process then reads that report and sends it
 * to LocalEndpoint, a small HTTP server that records each request. The test then inspects the JSON
 * body that reached the server. Other tests call the report parser eventFromReport directly and
 * check that start and close install and remove the signal handlers. They also check that close
 * deletes waiting reports while destruction keeps them, and that a default build never starts
 * reporting. HomeOverride changes HOME for one scope so that home-relative path scrubbing can be
 * observed.
 */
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
#include <unistd.h>

namespace varnulo {
namespace {

// A minimal HTTP endpoint on 127.0.0.1 that records every request body and answers `status`.
class LocalEndpoint : public QObject {
public:
    // Listening on port 0 lets the system choose a free port, which url() reads back.
    explicit LocalEndpoint(int status) : m_status(status)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Each connection gets its own buffer, kept alive by the lambda, because a request
                // can arrive over several readyRead signals.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    // Nothing is recorded until the blank line ending the headers has arrived and
                    // the full body is in the buffer. For example, headers ending at index 100
                    // with Content-Length 50 need at least 100 + 4 + 50 = 154 bytes.
                    const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
                    if (headerEnd < 0) {
                        return;
                    }
                    qsizetype length = 0;
                    for (const QByteArray& line : buffer->left(headerEnd).split('\n')) {
                        if (line.toLower().startsWith("content-length:")) {
                            // Fifteen is the length of "content-length:", so the rest of the line
                            // is the number. Without such a header the body counts as empty.
                            length = line.mid(15).trimmed().toLongLong();
                        }
                    }
                    if (buffer->size() < headerEnd + 4 + length) {
                        return;
                    }
                    // Only the request line, such as "POST /api/crash HTTP/1.1", and the body are
                    // kept.
                    requestLines.append(QString::fromUtf8(buffer->left(buffer->indexOf("\r\n"))));
                    bodies.append(buffer->mid(headerEnd + 4, length));
                    const QByteArray reason = m_status == 200 ? "OK" : "Error";
                    // Every request gets the same status and an empty body. The connection is then
                    // closed, and the socket deletes itself once disconnected.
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
    // The crashing helper is expected next to the test binary, which is <build>/bin.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/varnulo_crash_child");
}

// Runs the crashing child over `spool`; returns the signal it died of (0 when it did not crash).
int crashChild(const QString& spool, const QString& how)
{
    // Returns 1 for a crash exit, and 0 on a timeout or a normal exit.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The sanitizers must leave the fatal signals to the client's handlers.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("handle_segv=0:handle_abort=0:detect_leaks=0"));
    // Offscreen lets the child start without a display.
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
    // Remembers HOME as it was and puts it back on destruction, so the override lasts only for its
    // scope.
    explicit HomeOverride(const QByteArray& home) : m_previous(qgetenv("HOME")) { qputenv("HOME", home); }
    ~HomeOverride() { qputenv("HOME", m_previous); }

private:
    QByteArray m_previous;
};

TEST(SpoolingCrashReportingClientTests, CrashIsSpooledAndTheNextStartSendsItScrubbed)
{
    QTemporaryDir spool;
    ASSERT_TRUE(spool.isValid());
    // The report file must be complete, with no "*.partial" left, and readable only by its owner
    // (mode 0600).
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
    // The override has to be in place before the client starts, because the scrubbing observed
    // here happens while the report is being sent.
    HomeOverride home(buildFolder.toUtf8());
    SpoolingCrashReportingClient client(spool.path());
    client.start(CrashReporting::configureCrashReportingOptions(endpoint.url(), QStringLiteral("app.varnulo.Varnulo"),
                                                                QStringLiteral("9.8"), QStringLiteral("76")));
    // Waits both for the body to arrive and for the accepted report to leave the spool.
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
    const QJsonArray frames = exception.value(QStringLiteral("stacktrace")).toObject().value(QStringLiteral("frames")).toArray();
    EXPECT_FALSE(frames.isEmpty());
    // Frames carry what a symbolizer needs: the module, its load address and its build id.
    bool placed = false;
    for (const QJsonValue& frame : frames) {
        const QJsonObject object = frame.toObject();
        // Frames in the child's own module must carry a hex load address and a build id of at
        // least 16 characters.
        if (object.value(QStringLiteral("package")).toString() == QStringLiteral("varnulo_crash_child")) {
            placed = true;
            EXPECT_TRUE(object.value(QStringLiteral("image_addr")).toString().startsWith(QStringLiteral("0x")));
            EXPECT_GE(object.value(QStringLiteral("build_id")).toString().size(), 16);
        }
    }
    EXPECT_TRUE(placed) << QJsonDocument(frames).toJson().toStdString();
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
    // Beyond the message check, the build folder's absolute path must not appear anywhere in the
    // raw body.
    EXPECT_FALSE(QString::fromUtf8(endpoint.bodies.first()).contains(buildFolder));
    client.close();
}

TEST(SpoolingCrashReportingClientTests, RefusedReportStaysForTheNextStartAndAbortIsCaughtToo)
{
    QTemporaryDir spool;
    // Aborting covers SIGABRT, where the test above covers SIGSEGV.
    ASSERT_EQ(crashChild(spool.path(), QStringLiteral("abort")), 1);
    LocalEndpoint refusing(500);
    {
        SpoolingCrashReportingClient client(spool.path());
        bool delivered = false;
        bool accepted = true;
        // The signal reports `false` for a refused delivery, and the report then stays in the
        // spool.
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
    // A new client over the same spool resends the kept report once, and it is deleted when
    // accepted.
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
    // An empty endpoint still starts the client and installs its handlers, but nothing is sent.
    client.start(CrashReporting::configureCrashReportingOptions(QString(), QStringLiteral("x"), QStringLiteral("1"),
                                                                QStringLiteral("1")));
    EXPECT_TRUE(client.isStarted());
    EXPECT_TRUE(client.handlersInstalled());
    struct sigaction current {};
    ::sigaction(SIGSEGV, nullptr, &current);
    // The SIGSEGV handler is installed with SA_SIGINFO, so it receives the signal details.
    EXPECT_TRUE(current.sa_flags & SA_SIGINFO);
    EXPECT_EQ(client.sendsInFlight(), 0);
    client.close();
    EXPECT_FALSE(client.isStarted());
    EXPECT_FALSE(client.handlersInstalled());
}

TEST(SpoolingCrashReportingClientTests, ACrashTakesTheRunningActionsWithIt)
{
    QTemporaryDir spool;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("handle_segv=0:handle_abort=0:detect_leaks=0"));
    child.setProcessEnvironment(environment);
    // With "with-action", the child prints the id of a process group it started, then crashes.
    child.start(childPath(), {spool.path(), QStringLiteral("segv"), QStringLiteral("with-action")});
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    bool ok = false;
    // Ids 0 and 1 are rejected, since killing -1 would signal every process the user can reach.
    const qint64 group = child.readAllStandardOutput().trimmed().toLongLong(&ok);
    ASSERT_TRUE(ok && group > 1);
    // Gone, or a zombie of init's: no longer running either way.
    const bool ended = test::waitUntil([&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(group));
        if (!stat.open(QIODevice::ReadOnly)) {
            return true;
        }
        const QByteArray text = stat.readAll();
        // The state is the character two places after the last ')', since the command name in
        // parentheses may itself contain ')'. A missing stat file means the process is gone.
        return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
    });
    // Kills the group so that a failed check does not leave it running.
    if (!ended) {
        ::kill(static_cast<pid_t>(-group), SIGKILL);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(SpoolingCrashReportingClient(spool.path()).pendingReports().size(), 1);
}

TEST(SpoolingCrashReportingClientTests, FramesArePlacedInTheModulesOfTheReport)
{
    // Module lines hold start, end, load address, build id ("-" for none) and a name, which may
    // contain spaces. 0x1800 lies in [0x1000, 0x2000) and 0x7f0010 lies in the libc range. 0x2000
    // equals the end, and ends are excluded. The "broken" line has no usable end, so 0x3500 finds
    // no module.
    const auto event = SpoolingCrashReportingClient::eventFromReport(
        "release=a@1\nsignal=11\ntime=1\n"
        "module=0x1000 0x2000 0x0 abcdef0123 varnulo\n"
        "module=0x7f0000 0x7f8000 0x7e0000 - libc so.6\n"
        "module=0x3000 nonsense 0x0 - broken\n"
        "frame=0x1800\nframe=0x7f0010\nframe=0x2000\nframe=0x3500\n",
        QStringLiteral("r.crash"));
    ASSERT_TRUE(event);
    const QList<CrashFrame> expected{
        {QStringLiteral("0x1800"), QStringLiteral("varnulo"), QStringLiteral("0x0"), QStringLiteral("abcdef0123")},
        {QStringLiteral("0x7f0010"), QStringLiteral("libc so.6"), QStringLiteral("0x7e0000"), std::nullopt},
        {QStringLiteral("0x2000"), std::nullopt, std::nullopt, std::nullopt}, // the end is outside
        {QStringLiteral("0x3500"), std::nullopt, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(event->exceptions.first().frames, expected);
    // They travel to the endpoint and back unchanged.
    const auto decoded = CrashEvent::fromJson(event->toJson());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->exceptions.first().frames, expected);
}

class RecordingSystemLog final : public SystemLogWriting {
public:
    QStringList lines;
    void writeLine(const QString& line) override { lines.append(line); }
};

TEST(SpoolingCrashReportingClientTests, OptingOutDeletesWaitingReportsButQuittingKeepsThem)
{
    QTemporaryDir spool;
    auto writeReport = [&](const QString& name) {
        QFile file(spool.filePath(name));
        // Returns true only if the file opened and at least one byte was written.
        return file.open(QIODevice::WriteOnly) && file.write("signal=11\n") > 0;
    };
    // An ftp URL is not a usable endpoint, so nothing is ever sent and reports stay until deleted.
    const auto options = CrashReporting::configureCrashReportingOptions(QStringLiteral("ftp://nowhere.invalid/"),
                                                                        QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("1"));
    ASSERT_TRUE(writeReport(QStringLiteral("report-1-1.crash")));
    {
        SpoolingCrashReportingClient client(spool.path());
        client.start(options);
    } // the application quits
    // Destroying a started client, as happens at quit, keeps the waiting report.
    EXPECT_EQ(QDir(spool.path()).entryList(QDir::Files), QStringList{QStringLiteral("report-1-1.crash")});

    ASSERT_TRUE(writeReport(QStringLiteral("report-2-2.partial")));
    auto log = std::make_shared<RecordingSystemLog>();
    SpoolingCrashReportingClient client(spool.path(), log);
    client.start(options);
    // close removes everything in the spool, including a "*.partial" file.
    client.close(); // the user switched reporting off
    EXPECT_TRUE(QDir(spool.path()).entryList(QDir::Files).isEmpty());

    // The unusable endpoint is named once, without its text.
    client.start(options);
    client.close();
    // Two starts with the same bad endpoint produce a single log line, which names the problem but
    // not the host.
    ASSERT_EQ(log->lines.size(), 1);
    EXPECT_TRUE(log->lines.first().contains(QStringLiteral("endpoint")));
    EXPECT_FALSE(log->lines.first().contains(QStringLiteral("nowhere")));
}

TEST(SpoolingCrashReportingClientTests, ReportWithoutASignalIsNoEvent)
{
    // A report without a signal line yields no event.
    EXPECT_FALSE(SpoolingCrashReportingClient::eventFromReport("release=a@1\n", QStringLiteral("r.crash")));
    const auto event = SpoolingCrashReportingClient::eventFromReport(
        "release=a.b@2.0\ndist=5\nenvironment=production\nexecutable=/opt/v\nsignal=8\ntime=1767225600\naddress=0x0\nframe=0x10\nframe=0x20\n",
        QStringLiteral("r.crash"));
    ASSERT_TRUE(event);
    // Signal 8 is named SIGFPE. Frames outside any module have no module, and the time line
    // becomes the timestamp.
    EXPECT_EQ(event->exceptions.first().type, QStringLiteral("SIGFPE"));
    ASSERT_EQ(event->exceptions.first().frames.size(), 2);
    EXPECT_EQ(event->exceptions.first().frames[0].instructionAddress, QStringLiteral("0x10"));
    EXPECT_FALSE(event->exceptions.first().frames[0].module.has_value());
    EXPECT_EQ(event->timestamp.toSecsSinceEpoch(), 1767225600);
    // The app identifier is the release's part before '@'.
    EXPECT_EQ(event->contexts->value(QStringLiteral("app")).value(QStringLiteral("app_identifier")).toString(),
              QStringLiteral("a.b"));
}

TEST(GeneratedInformationPropertyListTests, DefaultBuildKeepsCrashReportingOff)
{
    GeneratedInformationPropertyList information;
    const auto endpoint = information.value(CrashReporting::endpointKey);
    ASSERT_TRUE(endpoint);
    // A value still starting with "$(" means no endpoint was substituted into the property list at
    // build time. A configured build skips this test.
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
    // Even when reporting is asked for, an unsubstituted endpoint must never start the client.
    reporting.startCrashReporting(true);
    EXPECT_EQ(client.starts, 0);
}

} // namespace
} // namespace varnulo
