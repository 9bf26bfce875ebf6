#include "Shell/DesktopNotice.h"

namespace varnulo {

QCoro::Task<> DesktopNotice::post(std::shared_ptr<UserNotificationCentering> center, QString identifier, QString title,
                                  QString body)
{
    if (!center) {
        co_return;
    }
    const UserNotificationAuthorizationStatus status = co_await center->authorizationStatus();
    if (status != UserNotificationAuthorizationStatus::authorized
        && status != UserNotificationAuthorizationStatus::provisional) {
        co_return;
    }
    UserNotificationRequest request;
    request.identifier = std::move(identifier);
    request.title = std::move(title);
    request.body = std::move(body);
    try {
        co_await center->add(std::move(request));
    } catch (...) {
        // The log entry is the record.
    }
}

} // namespace varnulo
