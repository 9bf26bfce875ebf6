#pragma once

#include "Automation/UserNotificationCentering.h"

#include <QList>

namespace varnulo::test {

// Answers the configured authorization and records every added notification; can refuse them.
class FakeNotificationCenter final : public UserNotificationCentering {
public:
    UserNotificationAuthorizationStatus status = UserNotificationAuthorizationStatus::authorized;
    bool refuse = false;
    // While set, the service takes its time to answer whether notices are allowed.
    bool slow = false;
    int statusQueries = 0;
    QList<UserNotificationRequest> added;

    QCoro::Task<UserNotificationAuthorizationStatus> authorizationStatus() override;
    QCoro::Task<> add(UserNotificationRequest request) override;
};

} // namespace varnulo::test
