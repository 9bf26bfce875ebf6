#include "Platform/Notifications/FreedesktopNotificationCenter.h"

#include "Support/Error.h"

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

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection connection, QString serviceName,
                                                             QObject* parent)
    : QObject(parent), m_connection(std::move(connection)), m_serviceName(std::move(serviceName))
{
}

uint FreedesktopNotificationCenter::notificationID(const QString& identifier) const
{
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
    QDBusPendingReply<bool> reply = co_await m_connection.asyncCall(message);
    if (reply.isError() || !reply.value()) {
        co_return UserNotificationAuthorizationStatus::notDetermined;
    }
    co_return UserNotificationAuthorizationStatus::authorized;
}

QCoro::Task<> FreedesktopNotificationCenter::add(UserNotificationRequest request)
{
    QPointer<FreedesktopNotificationCenter> self(this);
    if (!m_connection.isConnected()) {
        throw Error(QStringLiteral("The session bus is not available."));
    }
    if (!m_watchingClosed) {
        m_watchingClosed = m_connection.connect(m_serviceName, notificationsPath, notificationsInterface,
                                                QStringLiteral("NotificationClosed"), this,
                                                SLOT(onNotificationClosed(uint, uint)));
    }

    auto connection = m_connection;
    const QString service = m_serviceName;

    auto capabilitiesCall = QDBusMessage::createMethodCall(service, notificationsPath, notificationsInterface,
                                                           QStringLiteral("GetCapabilities"));
    QDBusPendingReply<QStringList> capabilities = co_await connection.asyncCall(capabilitiesCall);
    if (!self) {
        co_return;
    }
    const bool bodyIsMarkup = !capabilities.isError() && capabilities.value().contains(QStringLiteral("body-markup"));

    QVariantMap hints;
    hints.insert(identifierHint(), request.identifier);
    if (!request.playsSound) {
        hints.insert(QStringLiteral("suppress-sound"), true);
    }

    const uint replacesID = m_idsByIdentifier.value(request.identifier, 0);
    auto notify = QDBusMessage::createMethodCall(service, notificationsPath, notificationsInterface,
                                                 QStringLiteral("Notify"));
    notify << applicationName() << replacesID << QString() << request.title
           << (bodyIsMarkup ? request.body.toHtmlEscaped() : request.body) << QStringList() << hints
           << qint32(-1);
    QDBusPendingReply<uint> reply = co_await connection.asyncCall(notify);
    if (reply.isError()) {
        throw Error(reply.error().message().isEmpty() ? reply.error().name() : reply.error().message());
    }
    if (self) {
        self->m_idsByIdentifier.insert(request.identifier, reply.value());
    }
}

void FreedesktopNotificationCenter::onNotificationClosed(uint id, uint)
{
    for (auto it = m_idsByIdentifier.begin(); it != m_idsByIdentifier.end();) {
        if (it.value() == id) {
            it = m_idsByIdentifier.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace varnulo
