/*
 * Turns a failed action's result into a local notification and posts it from a detached task.
 * notifyFailure returns at once. post then checks authorization, builds the request from the
 * static title, body and identifier helpers, and drops a refused add.
 */
#include "Automation/UserNotificationActionFailureNotifier.h"
#include "Support/Detach.h"
#include "Support/UuidText.h"

namespace varnulo {

UserNotificationActionFailureNotifier::UserNotificationActionFailureNotifier(
    std::shared_ptr<UserNotificationCentering> notificationCenter)
    : m_notificationCenter(std::move(notificationCenter))
{
}

QString UserNotificationActionFailureNotifier::title()
{
    return QStringLiteral("Varnulo action failed");
}

QString UserNotificationActionFailureNotifier::body(const ActionResult& result)
{
    // An empty message is still the action's own message.
    if (result.userMessage.has_value()) {
        return *result.userMessage;
    }
    return result.actionName + QStringLiteral(" finished with ") + rawValue(result.status) + QStringLiteral(".");
}

QString UserNotificationActionFailureNotifier::identifier(const ActionResult& result, const RuleRunContext& context)
{
    // The run's UUID plus the action's ID give one identifier per action per run, so a second post
    // for the same pair replaces the earlier notification instead of adding another.
    return QStringLiteral("varnulo-action-failure-") + uuidText(context.runID)
        + QStringLiteral("-") + result.actionID;
}

QCoro::Task<> UserNotificationActionFailureNotifier::notifyFailure(ActionResult result, RuleRunContext context)
{
    // A slow or silent notification server must never hold up the run.
    if (m_notificationCenter) {
        // The center goes to the detached task by shared pointer, so the task keeps it alive even
        // if the notifier is destroyed first.
        detach(post(m_notificationCenter, std::move(result), std::move(context)));
    }
    co_return;
}

QCoro::Task<> UserNotificationActionFailureNotifier::post(std::shared_ptr<UserNotificationCentering> center,
                                                          ActionResult result, RuleRunContext context)
{
    // Only authorized and provisional statuses post. notDetermined, denied and ephemeral all end
    // here, and permission is never requested.
    const auto status = co_await center->authorizationStatus();
    if (status != UserNotificationAuthorizationStatus::authorized
        && status != UserNotificationAuthorizationStatus::provisional) {
        co_return;
    }
    UserNotificationRequest request;
    request.identifier = identifier(result, context);
    request.title = title();
    request.body = body(result);
    request.playsSound = false;
    try {
        co_await center->add(std::move(request));
    } catch (...) {
        // A refused request is dropped: the scheduler's own entry is the record.
    }
}

} // namespace varnulo
