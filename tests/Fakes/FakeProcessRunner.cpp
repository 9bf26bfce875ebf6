/*
 * Stands in for process runs. Each call records its request and whether stop was already asked,
 * can be held on the gate, and then answers from the answer function, the scripted queue, or a
 * clean exit. inFlight and maximumInFlight follow how many runs overlap.
 */
#include "Fakes/FakeProcessRunner.h"

#include <algorithm>

namespace varnulo::test {

QCoro::Task<ProcessResult> FakeProcessRunner::run(ProcessRequest request, std::stop_token stopToken)
{
    requests.push_back(request);
    // Read at call time only, because the later wait does not watch the token.
    stopRequestedAtRun.push_back(stopToken.stop_requested());
    if (onRun) {
        onRun(request);
    }
    // Raised before the hold and lowered after it, so with holdRuns two overlapping runs give
    // maximumInFlight 2.
    ++inFlight;
    maximumInFlight = std::max(maximumInFlight, inFlight);
    if (holdRuns) {
        co_await gate.wait();
    }
    --inFlight;
    ProcessResult result;
    if (answer) {
        result = answer(request);
    } else if (!results.empty()) {
        result = results.front();
        results.pop_front();
    } else {
        result.exitCode = 0;
    }
    // Fills unset times: startedAt becomes now and finishedAt equals startedAt, giving a zero
    // duration.
    if (!result.startedAt.isValid()) {
        result.startedAt = QDateTime::currentDateTimeUtc();
    }
    if (!result.finishedAt.isValid()) {
        result.finishedAt = result.startedAt;
    }
    co_return result;
}

ProcessResult FakeProcessRunner::exited(int code, QString out, QString err)
{
    ProcessResult result;
    result.exitCode = code;
    result.terminationReason = ProcessTerminationReason::exited;
    result.standardOutput = std::move(out);
    result.standardError = std::move(err);
    return result;
}

ProcessResult FakeProcessRunner::ended(ProcessTerminationReason reason, std::optional<int> code, QString out, QString err)
{
    // Built on exited, after which the reason and code are replaced; the code may stay empty.
    ProcessResult result = exited(0, std::move(out), std::move(err));
    result.terminationReason = reason;
    result.exitCode = code;
    return result;
}

} // namespace varnulo::test
