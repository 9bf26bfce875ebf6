/*
 * Sends local notifications over D-Bus to a freedesktop notification server and remembers, per
 * request identifier, the id the server returned, so a repeated identifier replaces its earlier
 * notice. add() subscribes once to NotificationClosed, asks bodyIsMarkup() (cached after the first
 * answer), then calls Notify with the remembered id as replaces_id and stores the new id.
 * onNotificationClosed() drops ids the server reports closed. Coroutines guard each resumption
 * with a QPointer to this, because the object may be destroyed while a bus call is pending.
 */
#include "Platform/Notifications/FreedesktopNotificationCenter.h"

#include "Support/Error.h"
#include "Support/IsolatedText.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QVariantMap>

namespace varnulo {
namespace {

const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString notificationsInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

QString FreedesktopNotificationCenter::defaultServiceName()
{
    return QStringLiteral("org.freedesktop.Notifications");
}

QString FreedesktopNotificationCenter::applicationName()
{
    return QStringLiteral("Varnulo");
}

QString FreedesktopNotificationCenter::identifierHint()
{
    return QStringLiteral("x-varnulo-identifier");
}

QString FreedesktopNotificationCenter::applicationIcon()
{
    return QStringLiteral("varnulo");
}

QString FreedesktopNotificationCenter::desktopEntry()
{
    return QStringLiteral("varnulo");
}

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection connection, QString serviceName,
                                                             QObject* parent)
    : QObject(parent), m_connection(std::move(connection)), m_serviceName(std::move(serviceName))
{
}

uint FreedesktopNotificationCenter::notificationID(const QString& identifier) const
{
    // 0 is what Notify's replaces_id takes to mean a fresh notification, so an unknown identifier
    // yields a new one.
    return m_idsByIdentifier.value(identifier, 0);
}

QCoro::Task<UserNotificationAuthorizationStatus> FreedesktopNotificationCenter::authorizationStatus()
{
    if (!m_connection.isConnected()) {
        co_return UserNotificationAuthorizationStatus::notDetermined;
    }
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                  QStringLiteral("/org/freedesktop/DBus"),
                                                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    message << m_serviceName;
    // Copied into locals so that, after each co_await, the coroutine reads nothing of this object,
    // which may be gone by then.
    auto connection = m_connection;
    const QString service = m_serviceName;
    QDBusPendingReply<bool> reply = co_await connection.asyncCall(message, callTimeoutMilliseconds);
    // An owned name means a server runs now; a failed or timed-out call falls through to the
    // activation check.
    if (!reply.isError() && reply.value()) {
        co_return UserNotificationAuthorizationStatus::authorized;
    }
    // No server yet, but the bus starts one with the first call.
    auto activatable = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("ListActivatableNames"));
    QDBusPendingReply<QStringList> names = co_await connection.asyncCall(activatable, callTimeoutMilliseconds);
    if (!names.isError() && names.value().contains(service)) {
        co_return UserNotificationAuthorizationStatus::authorized;
    }
    co_return UserNotificationAuthorizationStatus::notDetermined;
}

QCoro::Task<> FreedesktopNotificationCenter::add(UserNotificationRequest request)
{
    QPointer<FreedesktopNotificationCenter> self(this);
    if (!m_connection.isConnected()) {
        throw Error(QStringLiteral("The session bus is not available."));
    }
    // Subscribed on the first add only; the flag keeps connect's result, so a failed subscription
    // is tried again on the next add.
    if (!m_watchingClosed) {
        m_watchingClosed = m_connection.connect(m_serviceName, notificationsPath, notificationsInterface,
                                                QStringLiteral("NotificationClosed"), this,
                                                SLOT(onNotificationClosed(uint, uint)));
    }

    auto connection = m_connection;
    const QString service = m_serviceName;

    // The first call waits for GetCapabilities; if the object is destroyed meanwhile, nothing more
    // is sent.
    const bool markup = co_await bodyIsMarkup();
    if (!self) {
        co_return;
    }

    QVariantMap hints;
    hints.insert(identifierHint(), request.identifier);
    hints.insert(QStringLiteral("desktop-entry"), desktopEntry());
    if (!request.playsSound) {
        hints.insert(QStringLiteral("suppress-sound"), true);
    }

    // For an identifier seen before, e.g. one whose last Notify returned 7, 7 is passed so the
    // server replaces that notification; otherwise 0.
    const uint replacesID = m_idsByIdentifier.value(request.identifier, 0);
    auto notify = QDBusMessage::createMethodCall(service, notificationsPath, notificationsInterface,
                                                 QStringLiteral("Notify"));
    // A name or a command quoted in the text could read reversed, and turn the notice's own words
    // around, with its direction controls in effect: they are shown as marks.
    const QString title = IsolatedText::withVisibleControls(request.title);
    const QString body = IsolatedText::withVisibleControls(request.body);
    // Arguments in Notify's order: app name, replaces id, icon, summary, body, no actions, hints,
    // and -1 to leave the expiry to the server. Only the body is escaped for a markup server, so
    // "a < b" arrives as "a &lt; b" and shows as typed.
    notify << applicationName() << replacesID << applicationIcon() << title << (markup ? body.toHtmlEscaped() : body)
           << QStringList() << hints << qint32(-1);
    QDBusPendingReply<uint> reply = co_await connection.asyncCall(notify, callTimeoutMilliseconds);
    if (reply.isError()) {
        throw Error(reply.error().message().isEmpty() ? reply.error().name() : reply.error().message());
    }
    // The reply's id is kept only while the object lives; it overwrites the earlier id for this
    // identifier.
    if (self) {
        self->m_idsByIdentifier.insert(request.identifier, reply.value());
    }
}

QCoro::Task<bool> FreedesktopNotificationCenter::bodyIsMarkup()
{
    if (m_bodyIsMarkup) {
        co_return *m_bodyIsMarkup;
    }
    QPointer<FreedesktopNotificationCenter> self(this);
    auto connection = m_connection;
    auto call = QDBusMessage::createMethodCall(m_serviceName, notificationsPath, notificationsInterface,
                                               QStringLiteral("GetCapabilities"));
    QDBusPendingReply<QStringList> capabilities = co_await connection.asyncCall(call, callTimeoutMilliseconds);
    // A failed or timed-out call counts as no markup, so the body is then sent unescaped.
    const bool markup = !capabilities.isError() && capabilities.value().contains(QStringLiteral("body-markup"));
    // Asked once, answered or not: a silent server must not cost every notice the wait.
    if (self) {
        self->m_bodyIsMarkup = markup;
    }
    co_return markup;
}

void FreedesktopNotificationCenter::onNotificationClosed(uint id, uint)
{
    // Every identifier mapped to the closed id is dropped, whatever the close reason, so the next
    // add for it starts a new notification instead of replacing a closed one.
    for (auto it = m_idsByIdentifier.begin(); it != m_idsByIdentifier.end();) {
        if (it.value() == id) {
            it = m_idsByIdentifier.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace varnulo
