#include "DiscoveryProbe/DiscoveryCommandRunner.h"

#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/ChildTermination.h"
#include "Support/CancellableSleep.h"
#include "Support/EventLoopPost.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <coroutine>
#include <memory>
#include <optional>

namespace varnulo {
namespace {

// Shared by the run and the child's handlers; touched on the main thread only.
struct CommandRunState {
    QByteArray output;
    QByteArray errorOutput;
    std::shared_ptr<ChildProcess> child;
    bool exited = false;
    bool terminationGaveUp = false;
    std::coroutine_handle<> waiter;
    QTimer timer;

    CommandRunState()
    {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] { wake(); });
    }

    // The waiting run resumes on a later turn, never inside a notifier of its own child.
    void wake()
    {
        if (auto handle = std::exchange(waiter, nullptr)) {
            postToNextTurn([handle] { handle.resume(); });
        }
    }

    void append(ChildOutputStream stream, const QByteArray& chunk)
    {
        QByteArray& target = stream == ChildOutputStream::standardOutput ? output : errorOutput;
        const qsizetype room = DiscoveryCommandRunner::maximumKeptOutputBytes - target.size();
        if (room > 0) {
            target.append(chunk.left(room));
        }
    }
};

// Resumes when the child has exited, its termination gave up or `limit` (when given) has passed;
// gives whether it exited.
struct ExitAwaiter {
    ExitAwaiter(CommandRunState& runState, std::optional<std::chrono::milliseconds> waitLimit)
        : state(runState), limit(waitLimit)
    {
    }
    CommandRunState& state;
    std::optional<std::chrono::milliseconds> limit;

    bool await_ready() const noexcept { return state.exited || state.terminationGaveUp; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        state.waiter = handle;
        if (limit) {
            state.timer.start(*limit);
        }
    }
    bool await_resume() const
    {
        state.timer.stop();
        return state.exited;
    }
};

double secondsSince(const QElapsedTimer& clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

} // namespace

DiscoveryCommandRunner::DiscoveryCommandRunner(QList<QByteArray> environment) : m_environment(std::move(environment)) {}

std::chrono::milliseconds DiscoveryCommandRunner::timeoutInterval(double seconds)
{
    constexpr double day = 86400000.0;
    if (!(seconds > 0.0)) {
        return std::chrono::milliseconds(0);
    }
    const double milliseconds = std::ceil(seconds * 1000.0);
    return std::chrono::milliseconds(static_cast<qint64>(milliseconds >= day ? day : milliseconds));
}

QCoro::Task<CommandResult> DiscoveryCommandRunner::run(QString label, QString executable, QStringList arguments,
                                                       double timeoutSeconds) const
{
    CommandResult result;
    result.label = label;
    result.executable = executable;
    result.arguments = arguments;

    QElapsedTimer clock;
    clock.start();

    auto state = std::make_shared<CommandRunState>();
    const std::weak_ptr<CommandRunState> weakState = state;
    state->child = std::make_shared<ChildProcess>(
        [weakState](ChildOutputStream stream, const QByteArray& chunk) {
            if (const auto strongState = weakState.lock()) {
                strongState->append(stream, chunk);
            }
        },
        [weakState](std::optional<int>) {
            if (const auto strongState = weakState.lock()) {
                strongState->exited = true;
                strongState->wake();
            }
        });

    ChildProcessSpec spec;
    spec.program = executable;
    spec.arguments = arguments;
    spec.environment = m_environment;
    spec.newProcessGroup = true;
    // Whatever the probe runs goes with it: a flip that landed after a killed probe would undo
    // the restore of the next one.
    spec.endWithParent = true;
    QString launchError;
    if (!state->child->start(spec, &launchError)) {
        result.launched = false;
        result.stderr = launchError;
        result.duration = secondsSince(clock);
        co_return result;
    }

    bool exited = co_await ExitAwaiter(*state, timeoutInterval(timeoutSeconds));
    if (!exited) {
        result.timedOut = true;
        ChildTermination::begin(state->child, {terminationGracePeriod, killGracePeriod}, [weakState] {
            if (const auto strongState = weakState.lock()) {
                strongState->terminationGaveUp = true;
                strongState->wake();
            }
        });
        exited = co_await ExitAwaiter(*state, std::nullopt);
        // The run ends here, and the probe may end with it: members of the group that outlived
        // their leader get no more of the grace period. What comes next (a restore, its read-back)
        // must not race a member still writing, so the run waits until the group is gone.
        state->child->signalGroup(ChildSignal::kill);
        const qint64 group = state->child->processID();
        const QDeadlineTimer bound(killGracePeriod);
        while (ChildProcess::processGroupAlive(group) && !bound.hasExpired()) {
            co_await sleepFor(groupPollInterval, std::stop_token());
        }
    }

    state->child->drainAndCloseOutput();
    if (exited) {
        result.exitCode = state->child->exitCode();
    } else {
        ChildProcess::reapWhenExited(state->child);
    }
    // Bad bytes are replaced, never a reason to drop the whole output.
    result.stdout = QString::fromUtf8(state->output);
    result.stderr = QString::fromUtf8(state->errorOutput);
    result.duration = secondsSince(clock);
    co_return result;
}

} // namespace varnulo
