#pragma once

#include "Automation/ProcessRunning.h"

#include <chrono>
#include <memory>

namespace varnulo {

// Runs children on the main thread's event loop without blocking it: output pipes and the
// child's exit are watched by socket notifiers. Keeps no state between runs, so several runs
// may be in flight on one runner at once. A cancelled or timed-out run of a child that leads a
// process group returns only once the whole group is gone (or the termination gave up), so
// nothing the run started still writes after it was reported.
class ProcessRunner : public ProcessRunning {
public:
    // Timeouts beyond this (including an infinite or NaN one) are clamped to it, since the
    // event loop's timers cannot hold more: 2^31-1 ms, about 24.8 days.
    static constexpr std::chrono::milliseconds maximumTimeout{2'147'483'647};
    // Between SIGTERM and SIGKILL, and between SIGKILL and giving up.
    static constexpr std::chrono::milliseconds terminationGracePeriod{1500};
    static constexpr std::chrono::milliseconds killGracePeriod{1000};
    // How often the group of a child asked to end is looked at once the child itself has gone.
    static constexpr std::chrono::milliseconds groupPollInterval{20};

    ProcessRunner();

    QCoro::Task<ProcessResult> run(ProcessRequest request, std::stop_token stopToken) override;

    // Runs of this runner asked to end whose process group (or child) may still be running, also
    // after the run itself gave up on it. Main thread.
    int pendingTerminationsOfThisRunner() const;

    // Runs asked to end whose process group (or, without one, whose child) may still be running;
    // a group counts until every member is gone, also after its leader exited. Main thread.
    static int pendingTerminationCount();
    // SIGKILL to each of them: for the last moment before the application exits.
    static void killPendingTerminations();
    // Without the event loop (it may never turn again): ends the process group of every run still
    // going and of every run asked to end, with the same grace periods, and waits for them. Blocks;
    // true when none is left running.
    static bool endEveryGroupWithoutEventLoop();

    // Runs `request` without the event loop (it may never turn again): blocks until the child has
    // exited, or until its timeout, when its group (or the child) is killed and waited for at most
    // `killGracePeriod`. The result is as `run` gives it.
    static ProcessResult runWithoutEventLoop(const ProcessRequest& request);

    // Converts a request's timeout into a timer duration; none for absent, zero, negative.
    static std::optional<std::chrono::milliseconds> effectiveTimeout(std::optional<double> seconds);
    // Describes why an environment cannot be handed to a child (a name that is empty or
    // holds "=" or NUL, a value that holds NUL); none when it can.
    static std::optional<QString> environmentProblem(const QMap<QString, QString>& environment);

private:
    struct Terminations;
    std::shared_ptr<Terminations> m_terminations;
};

} // namespace varnulo
