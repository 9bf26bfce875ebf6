// Cost of one rule run through the real executors: five built-ins set to doNothing (no
// command) and one shell action run by /bin/zsh through the real process runner.
#include "Automation/ActionPipeline.h"
#include "Platform/Tools/HostToolPaths.h"
#include "Platform/Tools/UserHomeFolder.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>

using namespace varnulo;

namespace {

// Times one full rule run through ActionPipeline. benchDesktop builds a live applySettings
// desktop, optionally with one enabled shell action that echoes the desktop name variable, and
// benchContext builds a run context aimed at that desktop's Space. runPipeline awaits runActions
// on every iteration and stops with an error if the result count or the shell action's status is
// wrong. The two registered cases differ only in that flag, so the gap between them is roughly the
// cost of the shell action.
DesktopConfiguration benchDesktop(bool withShellAction)
{
    DesktopConfiguration desktop;
    desktop.id = DesktopConfigurationID::generate();
    desktop.spaceUUID = SpaceUUID{QStringLiteral("BENCH-SPACE")};
    desktop.availability = DesktopAvailability::live;
    desktop.name = QStringLiteral("Bench");
    desktop.mode = DesktopMode::applySettings;
    if (withShellAction) {
        CustomActionConfiguration action;
        action.id = QUuid::createUuid();
        action.name = QStringLiteral("Echo");
        action.isEnabled = true;
        action.type = CustomActionType::shellCommand;
        action.command = QStringLiteral("echo \"$VARNULO_DESKTOP_NAME\"");
        desktop.customActions.append(action);
    }
    return desktop;
}

RuleRunContext benchContext(const DesktopConfiguration& desktop)
{
    RuleRunContext context;
    context.runID = QUuid::createUuid();
    // spaceUUID is dereferenced without a check; benchDesktop always assigns it, so the context
    // targets the same Space the desktop is bound to.
    context.target.spaceUUID = *desktop.spaceUUID;
    context.target.displayUUID = DisplayUUID{QStringLiteral("BENCH-DISPLAY")};
    context.target.displayOrder = 1;
    context.target.reason = ActiveDesktopReason::automaticSwitch;
    // Ties the run to the configuration ID of the same desktop that is passed to runActions.
    context.desktopConfigurationID = desktop.id;
    context.startedAt = QDateTime::currentDateTimeUtc();
    return context;
}

void runPipeline(benchmark::State& state, bool withShellAction)
{
    // Built once outside the timing loop, with tool paths beside the benchmark executable and
    // tilde expansion through the user's home folder, so iterations measure only the runs.
    ActionPipeline pipeline(HostToolPaths::besideExecutable(), &UserHomeFolder::expandTilde);
    const auto desktop = benchDesktop(withShellAction);
    const auto context = benchContext(desktop);
    // One extra result for the single custom action: 5 without it, 6 with it.
    const qsizetype expected = withShellAction ? 6 : 5;
    for (auto _ : state) {
        // waitFor blocks until the coroutine finishes, so each iteration's time covers the whole
        // run, including the child shell when present.
        const auto results = QCoro::waitFor(pipeline.runActions(desktop, context));
        if (results.size() != expected) {
            state.SkipWithError("unexpected number of results");
            break;
        }
        // The check takes the last result as the shell action's.
        if (withShellAction && results.last().status != ActionStatus::success) {
            state.SkipWithError("the shell action did not succeed");
            break;
        }
        // Keeps the result list observable so the awaited call is not treated as dead code.
        benchmark::DoNotOptimize(results);
    }
}

void BM_PipelineFiveSkippedBuiltInsAndOneShellAction(benchmark::State& state)
{
    runPipeline(state, true);
}

void BM_PipelineFiveSkippedBuiltInsOnly(benchmark::State& state)
{
    runPipeline(state, false);
}

} // namespace

// Real time is used because the shell action's work happens in a child process, outside this
// thread's CPU time.
BENCHMARK(BM_PipelineFiveSkippedBuiltInsAndOneShellAction)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipelineFiveSkippedBuiltInsOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Unknown command-line flags end the program with 1 instead of being ignored.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
