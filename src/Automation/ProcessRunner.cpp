#include "Automation/ProcessRunner.h"

#include "Automation/BoundedProcessOutput.h"
#include "Platform/Process/BlockingGroupTermination.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/ChildTermination.h"
#include "Support/EventLoopPost.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace varnulo {
namespace {

using Reason = ProcessTerminationReason;

ChildProcessSpec specOf(const ProcessRequest& request)
{
    ChildProcessSpec spec;
    spec.program = request.executablePath;
    spec.arguments = request.arguments;
    for (auto it = request.environment.cbegin(); it != request.environment.cend(); ++it) {
        spec.environment.append(it.key().toUtf8() + '=' + it.value().toUtf8());
    }
    spec.workingDirectory = request.workingDirectory;
    spec.newProcessGroup = request.useProcessGroup;
    spec.endWithParent = request.endWithParent;
    return spec;
}

// One launched child, shared by the run, the child's exit handler, the timeout timer, the
// cancellation handler and the termination's give-up. Everything touches it on the main thread
// only (the cancellation handler posts there), so no lock is needed.
struct ProcessRunState {
    explicit ProcessRunState(qint64 limitBytes) : output(limitBytes), errorOutput(limitBytes) {}

    BoundedProcessOutput output;
    BoundedProcessOutput errorOutput;
    std::shared_ptr<ChildProcess> child;
    // Where the runner keeps what it asked to end; none for a blocking run.
    std::function<void(const std::shared_ptr<ChildProcess>&)> noteTermination;
    std::optional<Reason> resolvedReason;
    std::optional<Reason> requestedTerminationReason;
    std::coroutine_handle<> continuation;
    QTimer timeoutTimer;
    // After the SIGKILL: when the run gives up on a group that will not end.
    QDeadlineTimer terminationDeadline;
    // Polls the group of a child asked to end once its leader has gone.
    QTimer groupTimer;

    // The first resolution wins; the waiting run resumes on a later turn so that it never
    // runs inside a notifier of the child it is about to close.
    void resolve(Reason reason)
    {
        if (resolvedReason) {
            return;
        }
        resolvedReason = reason;
        groupTimer.stop();
        if (auto handle = std::exchange(continuation, nullptr)) {
            postToNextTurn([handle] { handle.resume(); });
        }
    }
};

void requestTermination(const std::shared_ptr<ProcessRunState>& state, Reason reason)
{
    if (state->resolvedReason) {
        return;
    }
    if (!state->requestedTerminationReason) {
        if (state->noteTermination) {
            state->noteTermination(state->child);
        }
        state->requestedTerminationReason = reason; // the first requested reason wins
        // Set once SIGKILL has gone out: the group gets its whole grace from then.
        state->terminationDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
    }
    const std::weak_ptr<ProcessRunState> weakState = state;
    ChildTermination::begin(
        state->child, {ProcessRunner::terminationGracePeriod, ProcessRunner::killGracePeriod},
        [weakState] {
            if (const auto strongState = weakState.lock()) {
                strongState->resolve(Reason::terminationFailed);
            }
        },
        [weakState] {
            // The group's give-up counts from the SIGKILL itself, however late a loaded machine sent it.
            if (const auto strongState = weakState.lock()) {
                strongState->terminationDeadline = QDeadlineTimer(ProcessRunner::killGracePeriod, Qt::PreciseTimer);
            }
        });
}

// The child asked to end has exited. What it started in its group (a script's own children) may
// still be running and writing: the run ends only once the whole group is gone, which the
// termination's SIGKILL to the group sees to, or gives up at the same bound as for the child.
void resolveOnceGroupEnded(const std::shared_ptr<ProcessRunState>& state)
{
    const qint64 group = state->child->processID();
    if (!ChildProcess::processGroupAlive(group)) {
        state->resolve(*state->requestedTerminationReason);
        return;
    }
    const std::weak_ptr<ProcessRunState> weakState = state;
    state->groupTimer.setInterval(ProcessRunner::groupPollInterval);
    QObject::connect(&state->groupTimer, &QTimer::timeout, &state->groupTimer, [weakState, group] {
        const auto strongState = weakState.lock();
        if (!strongState) {
            return;
        }
        if (!ChildProcess::processGroupAlive(group)) {
            strongState->resolve(*strongState->requestedTerminationReason);
        } else if (strongState->terminationDeadline.hasExpired()) {
            strongState->resolve(Reason::terminationFailed);
        }
    });
    state->groupTimer.start();
}

struct OutcomeAwaiter {
    explicit OutcomeAwaiter(ProcessRunState& runState) : state(runState) {}
    ProcessRunState& state;

    bool await_ready() const noexcept { return state.resolvedReason.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state.continuation = handle; }
    Reason await_resume() const noexcept { return *state.resolvedReason; }
};

QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

ProcessResult launchFailure(const QDateTime& startedAt, const QString& description)
{
    ProcessResult result;
    result.terminationReason = Reason::launchFailed;
    result.standardError = description;
    result.startedAt = startedAt;
    result.finishedAt = now();
    return result;
}

QString printable(const QString& text)
{
    QString copy = text;
    copy.replace(QChar(u'\0'), QStringLiteral("\\0"));
    return copy;
}

} // namespace

// The children this runner asked to end, held weakly, with their groups. Main thread.
struct ProcessRunner::Terminations {
    struct Entry {
        std::weak_ptr<ChildProcess> child;
        qint64 groupID = 0;
    };
    std::vector<Entry> entries;

    void add(const std::shared_ptr<ChildProcess>& child)
    {
        dropEnded();
        entries.push_back({child, child->leadsProcessGroup() ? child->processID() : 0});
    }
    void dropEnded()
    {
        std::erase_if(entries, [](const Entry& entry) {
            if (entry.groupID > 0) {
                return !ChildProcess::processGroupAlive(entry.groupID);
            }
            const auto child = entry.child.lock();
            return !child || child->hasExited();
        });
    }
};

ProcessRunner::ProcessRunner() : m_terminations(std::make_shared<Terminations>()) {}

int ProcessRunner::pendingTerminationsOfThisRunner() const
{
    m_terminations->dropEnded();
    return static_cast<int>(m_terminations->entries.size());
}

int ProcessRunner::pendingTerminationCount()
{
    return ChildTermination::pendingCount();
}

void ProcessRunner::killPendingTerminations()
{
    ChildTermination::killPending();
}

bool ProcessRunner::endEveryGroupWithoutEventLoop()
{
    return BlockingGroupTermination::endAll(terminationGracePeriod, killGracePeriod);
}

ProcessResult ProcessRunner::runWithoutEventLoop(const ProcessRequest& request)
{
    const QDateTime startedAt = now();
    if (const auto problem = environmentProblem(request.environment)) {
        return launchFailure(startedAt, *problem);
    }
    BoundedProcessOutput output(request.outputLimitBytes);
    BoundedProcessOutput errorOutput(request.outputLimitBytes);
    ChildProcess child(
        [&](ChildOutputStream stream, const QByteArray& chunk) {
            (stream == ChildOutputStream::standardOutput ? output : errorOutput).append(chunk);
        },
        {});
    QString launchError;
    if (!child.start(specOf(request), &launchError)) {
        return launchFailure(startedAt, launchError);
    }
    const std::optional<std::chrono::milliseconds> timeout = effectiveTimeout(request.timeout);
    Reason reason = Reason::exited;
    if (!child.waitForExitWithoutEventLoop(timeout ? QDeadlineTimer(*timeout) : QDeadlineTimer(QDeadlineTimer::Forever))) {
        reason = Reason::timedOut;
        // What the run started goes with it before anything reads the setting back.
        if (!child.signalGroup(ChildSignal::kill)) {
            child.signalProcess(ChildSignal::kill);
        }
        const QDeadlineTimer bound(killGracePeriod);
        const bool exited = child.waitForExitWithoutEventLoop(bound);
        while (child.leadsProcessGroup() && ChildProcess::processGroupAlive(child.processID()) && !bound.hasExpired()) {
            QThread::msleep(static_cast<unsigned long>(groupPollInterval.count()));
        }
        if (!exited || (child.leadsProcessGroup() && ChildProcess::processGroupAlive(child.processID()))) {
            reason = Reason::terminationFailed;
        }
    }
    child.drainAndCloseOutput();
    ProcessResult result;
    // A run that had to be ended has no status of its own to tell.
    if (reason == Reason::exited) {
        result.exitCode = child.exitCode();
    }
    if (const auto signal = child.endingSignal()) {
        result.endingSignalName = ChildProcess::signalName(*signal);
    }
    result.terminationReason = reason;
    result.standardOutput = output.decodedString();
    result.standardError = errorOutput.decodedString();
    result.startedAt = startedAt;
    result.finishedAt = now();
    return result;
}

std::optional<std::chrono::milliseconds> ProcessRunner::effectiveTimeout(std::optional<double> seconds)
{
    if (!seconds) {
        return std::nullopt;
    }
    const double value = *seconds;
    if (std::isnan(value) || value == INFINITY) {
        return maximumTimeout;
    }
    if (!(value > 0.0)) {
        return std::nullopt;
    }
    const double milliseconds = std::ceil(value * 1000.0);
    if (milliseconds >= static_cast<double>(maximumTimeout.count())) {
        return maximumTimeout;
    }
    return std::chrono::milliseconds(static_cast<qint64>(milliseconds));
}

std::optional<QString> ProcessRunner::environmentProblem(const QMap<QString, QString>& environment)
{
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        if (it.key().isEmpty()) {
            return QStringLiteral("An environment variable has an empty name.");
        }
        if (it.key().contains(QLatin1Char('='))) {
            return QStringLiteral("The environment variable name \u201C%1\u201D contains \u201C=\u201D.").arg(printable(it.key()));
        }
        if (it.key().contains(QChar(u'\0'))) {
            return QStringLiteral("The environment variable name \u201C%1\u201D contains a NUL character.").arg(printable(it.key()));
        }
        if (it.value().contains(QChar(u'\0'))) {
            return QStringLiteral("The value of the environment variable \u201C%1\u201D contains a NUL character.").arg(it.key());
        }
    }
    return std::nullopt;
}

QCoro::Task<ProcessResult> ProcessRunner::run(ProcessRequest request, std::stop_token stopToken)
{
    const QDateTime startedAt = now();

    if (const auto problem = environmentProblem(request.environment)) {
        co_return launchFailure(startedAt, *problem);
    }
    const ChildProcessSpec spec = specOf(request);

    auto state = std::make_shared<ProcessRunState>(request.outputLimitBytes);
    state->noteTermination = [terminations = m_terminations](const std::shared_ptr<ChildProcess>& child) {
        terminations->add(child);
    };
    const std::weak_ptr<ProcessRunState> weakState = state;
    state->child = std::make_shared<ChildProcess>(
        [weakState](ChildOutputStream stream, const QByteArray& chunk) {
            if (const auto strongState = weakState.lock()) {
                (stream == ChildOutputStream::standardOutput ? strongState->output : strongState->errorOutput)
                    .append(chunk);
            }
        },
        [weakState](std::optional<int>) {
            const auto strongState = weakState.lock();
            if (!strongState) {
                return;
            }
            if (strongState->requestedTerminationReason && strongState->child->leadsProcessGroup()) {
                resolveOnceGroupEnded(strongState);
            } else {
                strongState->resolve(strongState->requestedTerminationReason.value_or(Reason::exited));
            }
        });

    QString launchError;
    if (!state->child->start(spec, &launchError)) {
        co_return launchFailure(startedAt, launchError);
    }

    if (const auto timeout = effectiveTimeout(request.timeout)) {
        state->timeoutTimer.setSingleShot(true);
        state->timeoutTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&state->timeoutTimer, &QTimer::timeout, &state->timeoutTimer, [weakState] {
            if (const auto strongState = weakState.lock()) {
                requestTermination(strongState, Reason::timedOut);
            }
        });
        state->timeoutTimer.start(*timeout);
    }

    Reason reason;
    {
        // The stop request may come from any thread, also before this point; act on it on
        // the main thread.
        std::stop_callback onStop(stopToken, [weakState] {
            postToNextTurn([weakState] {
                if (const auto strongState = weakState.lock()) {
                    requestTermination(strongState, Reason::cancelled);
                }
            });
        });
        reason = co_await OutcomeAwaiter(*state);
    }

    state->timeoutTimer.stop();
    state->child->drainAndCloseOutput();
    ProcessResult result;
    result.exitCode = state->child->exitCode();
    if (const auto signal = state->child->endingSignal()) {
        result.endingSignalName = ChildProcess::signalName(*signal);
    }
    result.terminationReason = reason;
    result.standardOutput = state->output.decodedString();
    result.standardError = state->errorOutput.decodedString();
    result.startedAt = startedAt;
    result.finishedAt = now();
    if (!state->child->hasExited()) {
        ChildProcess::reapWhenExited(state->child);
    }
    co_return result;
}

} // namespace varnulo
