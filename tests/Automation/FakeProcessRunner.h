#pragma once

#include "Automation/ProcessRunning.h"

#include <deque>
#include <functional>
#include <vector>

namespace varnulo::test {

// Records every request and answers with scripted results, in order; when none is left it
// answers a clean exit with status 0 and no output.
class FakeProcessRunner final : public ProcessRunning {
public:
    QCoro::Task<ProcessResult> run(ProcessRequest request, std::stop_token stopToken) override
    {
        // `requests` and `stopRequestedAtRun` grow together, so index i of each describes call i.
        requests.push_back(request);
        stopRequestedAtRun.push_back(stopToken.stop_requested());
        // The hook runs before a result is taken, so it can still queue the result this same call
        // returns.
        if (onRun) {
            onRun(request);
        }
        ProcessResult result;
        if (!results.empty()) {
            result = results.front();
            results.pop_front();
        } else {
            result.exitCode = 0;
        }
        // Only missing timestamps are filled, so scripted times stay as they are; filled ones give
        // a zero-length run.
        if (!result.startedAt.isValid()) {
            result.startedAt = QDateTime::currentDateTimeUtc();
        }
        if (!result.finishedAt.isValid()) {
            result.finishedAt = result.startedAt;
        }
        co_return result;
    }

    static ProcessResult exited(int code, QString out = {}, QString err = {})
    {
        ProcessResult result;
        result.exitCode = code;
        result.terminationReason = ProcessTerminationReason::exited;
        result.standardOutput = std::move(out);
        result.standardError = std::move(err);
        return result;
    }

    static ProcessResult ended(ProcessTerminationReason reason, std::optional<int> code = std::nullopt,
                               QString out = {}, QString err = {})
    {
        // Reuses `exited` for the output fields, then replaces the reason and the code; for
        // example, `ended(ProcessTerminationReason::cancelled)` has no exit code.
        ProcessResult result = exited(0, std::move(out), std::move(err));
        result.terminationReason = reason;
        result.exitCode = code;
        return result;
    }

    std::vector<ProcessRequest> requests;
    std::vector<bool> stopRequestedAtRun;
    // Consumed from the front, one per `run` call, in the order tests pushed them.
    std::deque<ProcessResult> results;
    std::function<void(const ProcessRequest&)> onRun;
};

} // namespace varnulo::test
