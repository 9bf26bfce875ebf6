#pragma once

#include "Automation/UserNotificationCentering.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>

#include <optional>

namespace varnulo {

// Local notifications through org.freedesktop.Notifications on the session bus.
//
// Mapping of the notification model:
// - authorized: the service name has an owner on the bus, or the bus can start it on demand;
//   otherwise notDetermined (nothing has granted anything, and nothing would be shown).
// - identifier: the protocol has no such field. The identifier travels in the hint
//   "x-varnulo-identifier", and the id the server returned for it is remembered so that a
//   later request with the same identifier replaces that notification (replaces_id), as
//   identifiers do elsewhere. A notification the server reports closed is forgotten.
// - no sound: the hint "suppress-sound".
// - the body is plain text: it is escaped when the server announces "body-markup". The
//   capabilities are asked once.
// - the application's icon "varnulo" and the hint "desktop-entry" name the application.
// Every bus call gives up after callTimeout, so a server that never answers costs little.
class FreedesktopNotificationCenter final : public QObject, public UserNotificationCentering {
    Q_OBJECT

public:
    static QString defaultServiceName();
    static QString applicationName();
    static QString identifierHint();
    static QString applicationIcon();
    static QString desktopEntry();
    static constexpr int callTimeoutMilliseconds = 2000;

    explicit FreedesktopNotificationCenter(QDBusConnection connection = QDBusConnection::sessionBus(),
                                           QString serviceName = defaultServiceName(), QObject* parent = nullptr);

    QCoro::Task<UserNotificationAuthorizationStatus> authorizationStatus() override;
    QCoro::Task<> add(UserNotificationRequest request) override;

    // The server's id of the notification last shown for `identifier`, 0 when none.
    uint notificationID(const QString& identifier) const;

private Q_SLOTS:
    void onNotificationClosed(uint id, uint reason);

private:
    QCoro::Task<bool> bodyIsMarkup();

    QDBusConnection m_connection;
    std::optional<bool> m_bodyIsMarkup;
    QString m_serviceName;
    QHash<QString, uint> m_idsByIdentifier;
    bool m_watchingClosed = false;
};

} // namespace varnulo
