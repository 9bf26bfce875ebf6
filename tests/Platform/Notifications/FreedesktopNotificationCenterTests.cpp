/*
 * Tests FreedesktopNotificationCenter against a FakeNotificationServer that the fixture places on
 * the session bus under the default notifications name. Each test drives the center's coroutines
 * to completion with runTask, then checks what the fake received or which ids the center still
 * remembers. waitUntil polls for effects that arrive later through bus signals. Tasks that throw
 * are wrapped in failureOf, which turns the exception into text so runTask can finish. Without a
 * session bus, every test is skipped.
 */
#include "Platform/Notifications/FreedesktopNotificationCenter.h"

#include "Automation/UserNotificationActionFailureNotifier.h"
#include "FakeNotificationServer.h"
#include "Support/Error.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QElapsedTimer>

using namespace varnulo;
using varnulo::test::FakeNotificationServer;
using varnulo::test::runTask;
using varnulo::test::waitUntil;

namespace {

// What `task` threw: the Error's description, "not an Error", or none.
QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<> task)
{
    // Stays empty when the task completes normally, so an empty result means nothing was thrown.
    std::optional<QString> failure;
    try {
        co_await std::move(task);
    } catch (const Error& error) {
        // This description is what tests compare, for example "Not now." from a refusing fake.
        failure = error.description();
    } catch (...) {
        // Any other exception still yields a value, so has_value() detects every kind of throw.
        failure = QStringLiteral("not an Error");
    }
    co_return failure;
}

// A task that throws cannot be handed to runTask directly: its nested loop would never end.
std::optional<QString> thrownDescription(QCoro::Task<> task)
{
    return runTask(failureOf(std::move(task)));
}

// Owns org.freedesktop.Notifications on the test session bus with a fake server. Test processes
// that run at the same time queue for the name, so each one talks only to its own server.
class FreedesktopNotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "No session bus (DBUS_SESSION_BUS_ADDRESS is not set); tools/test provides one.";
        }
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << QDBusConnection::sessionBus().lastError().message().toStdString();

        // A new connection name makes connectToBus open a separate connection. The center, which
        // uses the default session connection, then reaches the fake through the bus.
        m_connectionName = QStringLiteral("varnulo-fake-notifications-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_serverConnection.emplace(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName));
        ASSERT_TRUE(m_serverConnection->isConnected());
        // Exporting all slots and signals publishes the fake's public slots as methods, and its
        // signals, at the path the specification uses.
        ASSERT_TRUE(m_serverConnection->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        const auto service = FreedesktopNotificationCenter::defaultServiceName();
        auto* bus = m_serverConnection->interface();
        // If another process already owns the name, this connection queues for it instead of
        // failing. DontAllowReplacement keeps the name from being taken away once this connection
        // owns it.
        const auto reply = bus->registerService(service, QDBusConnectionInterface::QueueService,
                                                QDBusConnectionInterface::DontAllowReplacement);
        ASSERT_TRUE(reply.isValid()) << reply.error().message().toStdString();
        const QString self = m_serverConnection->baseService();
        // Polls for up to 60 s until the bus reports this connection's unique name as the owner.
        // The center is created only after that, so its calls reach this fake.
        ASSERT_TRUE(waitUntil([&] { return bus->serviceOwner(service).value() == self; }, std::chrono::seconds(60)))
            << "another owner keeps " << service.toStdString();
        center = std::make_unique<FreedesktopNotificationCenter>();
    }

    void TearDown() override
    {
        // The center goes first, before the fake's name and object are withdrawn. For
        // FailureNotifierPostsThroughTheBus, the pointer is already empty.
        center.reset();
        if (m_serverConnection) {
            // Releasing the name lets the next queued test process become its owner.
            m_serverConnection->interface()->unregisterService(FreedesktopNotificationCenter::defaultServiceName());
            m_serverConnection->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
            m_serverConnection.reset();
            QDBusConnection::disconnectFromBus(m_connectionName);
        }
    }

    // Every request has the title "Title", which NotifyCarriesTheRequest expects back as the
    // summary.
    static UserNotificationRequest request(QString identifier, QString body = QStringLiteral("Body."))
    {
        return UserNotificationRequest{std::move(identifier), QStringLiteral("Title"), std::move(body), false};
    }

    FakeNotificationServer server;
    std::unique_ptr<FreedesktopNotificationCenter> center;

private:
    QString m_connectionName;
    std::optional<QDBusConnection> m_serverConnection;
};

TEST_F(FreedesktopNotificationCenterTest, AuthorizedOnlyWhileTheServiceHasAnOwner)
{
    EXPECT_EQ(runTask(center->authorizationStatus()), UserNotificationAuthorizationStatus::authorized);

    // The pid suffix keeps this name distinct between test processes running at once. Nothing owns
    // it, which gives notDetermined.
    FreedesktopNotificationCenter nobody(QDBusConnection::sessionBus(),
                                         QStringLiteral("org.varnulo.Test.NoOwner") + QString::number(QCoreApplication::applicationPid()));
    EXPECT_EQ(runTask(nobody.authorizationStatus()), UserNotificationAuthorizationStatus::notDetermined);
}

TEST_F(FreedesktopNotificationCenterTest, NotifyCarriesTheRequest)
{
    runTask(center->add(request(QStringLiteral("varnulo-action-failure-X-focus"), QStringLiteral("Focus is unavailable."))));
    ASSERT_EQ(server.received.size(), 1);
    const auto& notification = server.received.first();
    EXPECT_EQ(notification.appName, QStringLiteral("Varnulo"));
    EXPECT_EQ(notification.appIcon, QStringLiteral("varnulo"));
    EXPECT_EQ(notification.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("varnulo"));
    EXPECT_EQ(notification.replacesID, 0u);
    EXPECT_EQ(notification.summary, QStringLiteral("Title"));
    EXPECT_EQ(notification.body, QStringLiteral("Focus is unavailable."));
    EXPECT_TRUE(notification.actions.isEmpty());
    // In the notifications specification, -1 leaves the expiry to the server's default.
    EXPECT_EQ(notification.expireTimeout, -1);
    EXPECT_EQ(notification.hints.value(QStringLiteral("x-varnulo-identifier")).toString(),
              QStringLiteral("varnulo-action-failure-X-focus"));
    EXPECT_EQ(notification.hints.value(QStringLiteral("suppress-sound")).toBool(), true);
    // The center keeps the server's id for each identifier.
    EXPECT_EQ(center->notificationID(QStringLiteral("varnulo-action-failure-X-focus")), notification.id);
}

TEST_F(FreedesktopNotificationCenterTest, SameIdentifierReplacesTheEarlierNotificationUntilItIsClosed)
{
    // A second post with identifier "a" must pass the first id as replacesID. The fake then
    // returns that same id, while "b" gets a new one.
    runTask(center->add(request(QStringLiteral("a"))));
    runTask(center->add(request(QStringLiteral("a"))));
    runTask(center->add(request(QStringLiteral("b"))));
    ASSERT_EQ(server.received.size(), 3);
    const uint first = server.received.at(0).id;
    EXPECT_EQ(server.received.at(1).replacesID, first);
    EXPECT_EQ(server.received.at(2).replacesID, 0u);
    EXPECT_NE(server.received.at(2).id, first);

    // The NotificationClosed signal reaches the center through the bus, so it forgets "a" only
    // later; hence the wait. After that, posting "a" starts a new notification with replacesID 0.
    server.CloseNotification(first);
    ASSERT_TRUE(waitUntil([&] { return center->notificationID(QStringLiteral("a")) == 0; }, std::chrono::seconds(5)));
    EXPECT_NE(center->notificationID(QStringLiteral("b")), 0u);
    runTask(center->add(request(QStringLiteral("a"))));
    EXPECT_EQ(server.received.last().replacesID, 0u);
}

TEST_F(FreedesktopNotificationCenterTest, BodyIsPlainTextAlsoForMarkupServers)
{
    const QString body = QStringLiteral("Script <b>failed</b> & stopped.");
    for (const bool markup : {false, true}) {
        SCOPED_TRACE(markup);
        server.capabilities = markup ? QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
                                     : QStringList{QStringLiteral("body")};
        center = std::make_unique<FreedesktopNotificationCenter>(); // the capabilities are asked once per center
        // Two posts per center, so a repeated capabilities query would show up in the count below.
        runTask(center->add(request(QUuid::createUuid().toString(), body)));
        runTask(center->add(request(QUuid::createUuid().toString(), body)));
        // Only a server that reports body-markup gets the body escaped, so that <, > and & read as
        // text.
        EXPECT_EQ(server.received.last().body,
                  markup ? QStringLiteral("Script &lt;b&gt;failed&lt;/b&gt; &amp; stopped.") : body);
    }
    // One query for each of the two centers made in the loop, despite two posts each.
    EXPECT_EQ(server.capabilityQueries, 2);
}

// A failed action's name or command in the notice cannot read reversed or turn its words around:
// direction controls reach the server as marks, for plain and markup servers alike.
TEST_F(FreedesktopNotificationCenterTest, DirectionControlsAreShownAsMarks)
{
    // Each direction control becomes its abbreviation between angle brackets, for example U+202E
    // becomes ⟨RLO⟩. These marks need no escaping, so markup servers get the same text.
    const QString body = QStringLiteral("\u202Efd.ecioval\u202C finished with failure: echo safe # \u2067x\u2069");
    const QString shown = QStringLiteral("\u27E8RLO\u27E9fd.ecioval\u27E8PDF\u27E9 finished with failure: echo safe # "
                                         "\u27E8RLI\u27E9x\u27E8PDI\u27E9");
    for (const bool markup : {false, true}) {
        SCOPED_TRACE(markup);
        server.capabilities = markup ? QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
                                     : QStringList{QStringLiteral("body")};
        center = std::make_unique<FreedesktopNotificationCenter>();
        UserNotificationRequest crafted = request(QUuid::createUuid().toString(), body);
        crafted.title = QStringLiteral("Varnulo \u200Faction failed");
        runTask(center->add(crafted));
        EXPECT_EQ(server.received.last().body, shown);
        // The title gets the same treatment: U+200F becomes ⟨RLM⟩ in the summary.
        EXPECT_EQ(server.received.last().summary, QStringLiteral("Varnulo \u27E8RLM\u27E9action failed"));
    }
}

TEST_F(FreedesktopNotificationCenterTest, ASilentServerCostsOnlyTheShortTimeouts)
{
    server.silent = true;
    QElapsedTimer elapsed;
    elapsed.start();
    // Both GetCapabilities and Notify go unanswered. The first post therefore waits out two call
    // timeouts, plus up to 3 s of slack.
    EXPECT_TRUE(thrownDescription(center->add(request(QStringLiteral("a")))).has_value());
    // Capabilities and Notify each give up after the short timeout, not the bus's 25 s.
    EXPECT_LT(elapsed.elapsed(), 2 * FreedesktopNotificationCenter::callTimeoutMilliseconds + 3000);
    elapsed.restart();
    // The capabilities are not asked again, so only the Notify timeout is spent.
    EXPECT_TRUE(thrownDescription(center->add(request(QStringLiteral("b")))).has_value());
    EXPECT_EQ(server.capabilityQueries, 1); // not asked again
    EXPECT_LT(elapsed.elapsed(), FreedesktopNotificationCenter::callTimeoutMilliseconds + 3000);
    // A post that timed out leaves no id behind.
    EXPECT_EQ(center->notificationID(QStringLiteral("a")), 0u);
}

TEST_F(FreedesktopNotificationCenterTest, AServiceTheBusCanStartCountsAsAvailable)
{
    // A name the bus can start on demand and that nothing owns yet, when this bus has one.
    auto list = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                               QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
    const QDBusReply<QStringList> names = QDBusConnection::sessionBus().call(list);
    ASSERT_TRUE(names.isValid());
    QString unowned;
    for (const QString& name : names.value()) {
        // The bus's own name, unique names starting with ':' and names that already have an owner
        // are skipped. What remains are names that only activation could fill.
        if (name != QStringLiteral("org.freedesktop.DBus") && !name.startsWith(QLatin1Char(':'))
            && !QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value()) {
            unowned = name;
            break;
        }
    }
    if (unowned.isEmpty()) {
        GTEST_SKIP() << "The session bus can start no service here.";
    }
    FreedesktopNotificationCenter startable(QDBusConnection::sessionBus(), unowned);
    // In contrast to the unowned name in AuthorizedOnlyWhileTheServiceHasAnOwner, an activatable
    // name counts as authorized even though nobody owns it.
    EXPECT_EQ(runTask(startable.authorizationStatus()), UserNotificationAuthorizationStatus::authorized) << unowned.toStdString();
}

TEST_F(FreedesktopNotificationCenterTest, RefusedRequestThrows)
{
    server.refuse = true;
    // The fake's error message becomes the thrown Error's description, and no id is kept.
    EXPECT_EQ(thrownDescription(center->add(request(QStringLiteral("a")))), QStringLiteral("Not now."));
    EXPECT_EQ(center->notificationID(QStringLiteral("a")), 0u);
}

TEST_F(FreedesktopNotificationCenterTest, FailureNotifierPostsThroughTheBus)
{
    // The notifier takes a shared_ptr. Moving the center out leaves the fixture's pointer empty.
    auto shared = std::shared_ptr<FreedesktopNotificationCenter>(std::move(center));
    UserNotificationActionFailureNotifier notifier(shared);
    RuleRunContext context;
    // A fixed runID makes the identifier predictable. The identifier below shows the UUID in upper
    // case and without braces, followed by the action ID.
    context.runID = QUuid(QStringLiteral("{00112233-4455-4677-8899-aabbccddeeff}"));
    ActionResult result;
    result.actionID = QStringLiteral("dockVisibility");
    result.actionName = QStringLiteral("Dock visibility");
    result.status = ActionStatus::permissionDenied;
    result.userMessage = QStringLiteral("Varnulo needs Automation access to System Events to run Dock visibility.");

    runTask(notifier.notifyFailure(result, context));
    // The post may reach the fake only after notifyFailure's task has finished, so this polls.
    ASSERT_TRUE(waitUntil([&] { return server.received.size() == 1; }));
    const auto& notification = server.received.first();
    EXPECT_EQ(notification.summary, QStringLiteral("Varnulo action failed"));
    EXPECT_EQ(notification.body, *result.userMessage);
    const QString identifier = QStringLiteral("varnulo-action-failure-00112233-4455-4677-8899-AABBCCDDEEFF-dockVisibility");
    EXPECT_EQ(notification.hints.value(QStringLiteral("x-varnulo-identifier")).toString(), identifier);

    // A refusal by the server is dropped.
    server.refuse = true;
    // notifyFailure does not throw on a refusal. The refusals counter confirms that Notify was
    // reached, and received stays at one.
    EXPECT_NO_THROW(runTask(notifier.notifyFailure(result, context)));
    ASSERT_TRUE(waitUntil([&] { return server.refusals == 1; }));
    EXPECT_EQ(server.received.size(), 1);
}

} // namespace
