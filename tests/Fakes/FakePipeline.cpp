#include "Fakes/FakePipeline.h"

#include "Support/CancellableSleep.h"

namespace varnulo::test {

QCoro::Task<QList<ActionResult>> FakePipeline::runActions(DesktopConfiguration desktop, RuleRunContext context,
                                                         std::stop_token token)
{
    calls.append({desktop, context, token});
    const QString number = QString::number(calls.size());
    timeline.append(QStringLiteral("start ") + number);
    // With a linger, only the first run waits: the later ones stand for the runs queued behind it.
    if (waitForCancellation && !(calls.size() > 1 && lingerAfterCancellation.count() > 0)) {
        co_await sleepFor(std::chrono::seconds(30), token);
        sawStopRequest = token.stop_requested();
        if (lingerAfterCancellation.count() > 0) {
            co_await sleepFor(lingerAfterCancellation, {});
        }
        QList<ActionResult> cancelled;
        if (resultsAfterCancellation) {
            cancelled = *resultsAfterCancellation;
        } else {
            for (auto result : results) {
                result.status = ActionStatus::cancelled;
                cancelled.append(result);
            }
        }
        timeline.append(QStringLiteral("end ") + number);
        co_return cancelled;
    }
    timeline.append(QStringLiteral("end ") + number);
    co_return QList<ActionResult>(results); // a copy: co_return of an lvalue would move out of the member
}

} // namespace varnulo::test
