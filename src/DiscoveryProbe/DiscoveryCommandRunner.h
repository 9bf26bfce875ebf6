#pragma once

#include "DiscoveryProbe/CommandResult.h"

#include <QByteArray>
#include <QList>

#include <QCoroTask>
#include <chrono>

namespace varnulo {

// Runs one probe command as a child process without blocking the event loop. The child leads a
// process group of its own and inherits the probe's environment; both output pipes are drained
// while it runs. At the time-out the group gets SIGTERM, after the grace period SIGKILL, and the
// run returns once the group is gone (or the kill's grace period has passed); output still held
// open by a descendant after that is not waited for, and a child that has not ended is reaped
// whenever it does.
// The group is there so that the time-out also ends what the command started (a shell's
// `sleep`), which would otherwise run on and keep the output pipes open after its parent is gone.
// Output is drained as it comes so that a child that fills a pipe is not stalled until its
// time-out, and only a bounded amount is kept so that a command that never stops writing cannot
// fill the probe's memory; the printed line shows far less anyway.
class DiscoveryCommandRunner {
public:
    static constexpr std::chrono::milliseconds terminationGracePeriod{2000};
    static constexpr std::chrono::milliseconds killGracePeriod{1000};
    static constexpr std::chrono::milliseconds groupPollInterval{20};
    // Kept per stream; what comes beyond is dropped.
    static constexpr qsizetype maximumKeptOutputBytes = 4 * 1024 * 1024;

    // `environment` is the child's complete environment ("NAME=value").
    explicit DiscoveryCommandRunner(QList<QByteArray> environment);

    QCoro::Task<CommandResult> run(QString label, QString executable, QStringList arguments, double timeoutSeconds) const;

    // The time-out as a timer interval: at least 0, at most a day; not-a-number gives 0.
    static std::chrono::milliseconds timeoutInterval(double seconds);

private:
    QList<QByteArray> m_environment;
};

} // namespace varnulo
