#pragma once

#include "Automation/ProcessRunning.h"
#include "Fakes/Gate.h"

#include <deque>
#include <functional>
#include <vector>

namespace varnulo::test {

// Records every request and answers with scripted results, in order; when none is left it
// answers a clean exit with status 0 and no output. With `holdRuns` every run waits for `gate`.
class FakeProcessRunner final : public ProcessRunning {
public:
    QCoro::Task<ProcessResult> run(ProcessRequest request, std::stop_token stopToken) override;

    static ProcessResult exited(int code, QString out = {}, QString err = {});
    static ProcessResult ended(ProcessTerminationReason reason, std::optional<int> code = std::nullopt,
                               QString out = {}, QString err = {});

    std::vector<ProcessRequest> requests;
    std::vector<bool> stopRequestedAtRun;
    std::deque<ProcessResult> results;
    std::function<void(const ProcessRequest&)> onRun;
    // When set, answers every request in place of `results`.
    std::function<ProcessResult(const ProcessRequest&)> answer;
    bool holdRuns = false;
    Gate gate;
    int inFlight = 0;
    int maximumInFlight = 0;
};

} // namespace varnulo::test
