#pragma once

#include <QCoroTask>
#include <QString>

namespace varnulo {

// Whether the system currently lets the application post notifications.
enum class UserNotificationAuthorizationStatus {
    notDetermined,
    denied,
    authorized,
    provisional,
    ephemeral,
};

// One notification to deliver at once. A later request with the same identifier
// replaces the one shown earlier.
struct UserNotificationRequest {
    QString identifier;
    QString title;
    QString body;
    bool playsSound = false;

    bool operator==(const UserNotificationRequest&) const = default;
};

// The platform's notification service, as the failure notifier sees it. Main thread only.
class UserNotificationCentering {
public:
    virtual ~UserNotificationCentering() = default;
    // Asked afresh on every call; never throws.
    virtual QCoro::Task<UserNotificationAuthorizationStatus> authorizationStatus() = 0;
    // Throws Error when the service refuses the request.
    virtual QCoro::Task<> add(UserNotificationRequest request) = 0;
};

} // namespace varnulo
