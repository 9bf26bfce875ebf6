#pragma once

#include "Automation/ActionFailureNotifying.h"
#include "Automation/UserNotificationCentering.h"

#include <memory>

namespace varnulo {

// Posts one local notification per failed action while the system allows it.
// It never asks for permission and never reports a problem of its own.
class UserNotificationActionFailureNotifier final : public ActionFailureNotifying {
public:
    explicit UserNotificationActionFailureNotifier(std::shared_ptr<UserNotificationCentering> notificationCenter);

    // Starts posting and returns at once: the run never waits for the notification service.
    QCoro::Task<> notifyFailure(ActionResult result, RuleRunContext context) override;

    static QString title();
    static QString body(const ActionResult& result);
    static QString identifier(const ActionResult& result, const RuleRunContext& context);

private:
    static QCoro::Task<> post(std::shared_ptr<UserNotificationCentering> center, ActionResult result,
                              RuleRunContext context);

    std::shared_ptr<UserNotificationCentering> m_notificationCenter;
};

} // namespace varnulo
