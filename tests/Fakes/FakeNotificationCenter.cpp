/*
 * Answers the authorization status, optionally after a delay, and records each notification added.
 */
#include "Fakes/FakeNotificationCenter.h"

#include "Support/CancellableSleep.h"
#include "Support/Error.h"

namespace varnulo::test {

QCoro::Task<UserNotificationAuthorizationStatus> FakeNotificationCenter::authorizationStatus()
{
    // Counted on entry, so a query still waiting already shows.
    ++statusQueries;
    // Polls every 5 ms until the test clears slow.
    while (slow) {
        co_await sleepFor(std::chrono::milliseconds(5), {});
    }
    co_return status;
}

QCoro::Task<> FakeNotificationCenter::add(UserNotificationRequest request)
{
    // Recorded before the refusal, so refused requests also appear in added.
    added.append(request);
    if (refuse) {
        throw Error(QStringLiteral("Refused."));
    }
    co_return;
}

} // namespace varnulo::test
